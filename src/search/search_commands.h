#pragma once
// The commands of the local search page and the number lookup. All texts are GBK: the
// lists' current selections and the keyword as typed. A command returns what the user is
// to see (SearchOutcome); the shell shows it with showSearchOutcome. User-interface thread
// only.
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ui_port.h"

namespace zorvik {

// The texts of the result fields after a search that installed a set.
struct ResultFieldTexts {
    std::string count;      // " %d "
    std::string elapsed;    // " %2.3f " seconds
    std::string condition;  // the search's condition, quoted
};

// What a search command did: its result code, the messages to show in order, and, when
// it installed a result set, the field texts (page 1 of the set is then to be shown).
struct SearchOutcome {
    int result = 0;
    std::vector<std::string> messages;
    std::optional<ResultFieldTexts> fields;
};

// The field texts of a search that found `count` companies, started at `start` and ended
// now.
ResultFieldTexts resultFieldTexts(int count, const platform::SystemTime& start,
                                  const std::string& condition);

// Shows `outcome`: each message in order on `messages`, then, with field texts, page 1 of
// the result set and the count, elapsed and condition fields on `fields`, in that order.
// GUI thread only.
void showSearchOutcome(const SearchOutcome& outcome, platform::MessageSink& messages,
                       platform::WindowFields& fields);

// The fields of a search that found `count` companies (already installed): shows the
// first page and writes the count " %d ", the seconds since `start` " %2.3f " and
// `condition`, on platform::fields() (for commands that do not return an outcome yet).
void writeResultFields(int count, const platform::SystemTime& start, const std::string& condition);

// The quick search. Without a minor selection: "请选择行业小类！". Otherwise the view mode
// becomes 2 (search result) and quickSearch runs under the wait cursor: 0 gives
// "无相关搜索结果！", -2 "请选择搜索条件！" (the fields keep their content); a count shows
// the first page and writes " %d ", the elapsed seconds " %2.3f " and the condition
// "'province+city+major+minor'". The outcome's result is quickSearch's (-3 without a minor
// selection).
SearchOutcome quickSearchCommand(bool minorSelected, const std::string& province,
                                 const std::string& city, const std::string& major,
                                 const std::string& minor);

// The search within the current results. In the whole-database view: "请先搜索省市、行业数据！";
// with an empty keyword: "请输入搜索内容！". Otherwise the view mode becomes 2 and
// keywordSearch runs under the wait cursor: -1 gives "搜索失败！", 0 "无相关搜索结果！"; a
// count shows the first page and writes the count, the elapsed seconds and the condition
// "'province+city+major+minor+keyword'" from the lists' current selections. The outcome's
// result is keywordSearch's (-3 when the command refused before searching).
SearchOutcome keywordSearchCommand(int rangeIndex, const std::string& keyword,
                                   const std::string& province, const std::string& city,
                                   const std::string& major, const std::string& minor);

// The number lookup over the whole database (search/number_lookup.h). Without a digit in
// `text`: "请输入要查找的号码！". Otherwise, under the wait cursor: -1 gives "搜索失败！", 0
// "无相关搜索结果！" (nothing changes); a count makes the companies found the current search
// result, shows the first page and writes the count, the elapsed seconds and the
// condition "'号码:<normal form>'". The outcome's result is numberLookup's (-2 without a
// digit).
SearchOutcome numberLookupCommand(const std::string& text);

}  // namespace zorvik
