#pragma once
// The two commands of the local search page. All texts are GBK: the lists' current
// selections and the keyword as typed. Messages go to platform::messages(), the result
// fields to platform::fields(). User-interface thread only.
#include <string>

#include "platform/clock.h"

namespace zorvik {

// The fields of a search that found `count` companies (already installed): shows the
// first page and writes the count " %d ", the seconds since `start` " %2.3f " and
// `condition`.
void writeResultFields(int count, const platform::SystemTime& start, const std::string& condition);

// The quick search. Without a minor selection: "请选择行业小类！". Otherwise the view mode
// becomes 2 (search result) and quickSearch runs under the wait cursor: 0 gives
// "无相关搜索结果！", -2 "请选择搜索条件！" (the fields keep their content); a count shows
// the first page and writes " %d ", the elapsed seconds " %2.3f " and the condition
// "'province+city+major+minor'".
void quickSearchCommand(bool minorSelected, const std::string& province, const std::string& city,
                        const std::string& major, const std::string& minor);

// The search within the current results. In the whole-database view: "请先搜索省市、行业数据！";
// with an empty keyword: "请输入搜索内容！". Otherwise the view mode becomes 2 and
// keywordSearch runs under the wait cursor: -1 gives "搜索失败！", 0 "无相关搜索结果！"; a
// count shows the first page and writes the count, the elapsed seconds and the condition
// "'province+city+major+minor+keyword'" from the lists' current selections.
void keywordSearchCommand(int rangeIndex, const std::string& keyword, const std::string& province,
                          const std::string& city, const std::string& major,
                          const std::string& minor);

// The number lookup over the whole database (search/number_lookup.h). Without a digit in
// `text`: "请输入要查找的号码！". Otherwise, under the wait cursor: -1 gives "搜索失败！", 0
// "无相关搜索结果！" (nothing changes); a count makes the companies found the current search
// result, shows the first page and writes the count, the elapsed seconds and the
// condition "'号码:<normal form>'". Returns numberLookup's result (-2 without a digit).
int numberLookupCommand(const std::string& text);

}  // namespace zorvik
