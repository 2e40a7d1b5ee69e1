#pragma once
// The commands of the local search page and the number lookup. All texts are GBK: the
// lists' current selections and the keyword as typed. A command returns what the user is
// to see (db/command_result.h): its code is the search's result, its steps the messages in
// order or, when it installed a result set, page 1 of the set and the count, elapsed and
// condition fields, in that order. A search writes its progress on the status line of the
// window fields it is handed (`progress`) while it runs, and the wait cursor on the message
// sink it is handed (`ui`); it searches the search index, column files and progress it is
// handed (the workspace's). User-interface thread only.
#include <optional>
#include <string>
#include <vector>

#include "db/command_result.h"
#include "platform/clock.h"
#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class ColumnFiles;
class SearchIndex;
class SearchProgress;

// The texts of the result fields after a search that installed a set.
struct ResultFieldTexts {
    std::string count;      // " %d "
    std::string elapsed;    // " %2.3f " seconds
    std::string condition;  // the search's condition, quoted
};

// The field texts of a search that found `count` companies, started at `start` and ended
// now.
ResultFieldTexts resultFieldTexts(int count, const platform::SystemTime& start,
                                  const std::string& condition);

// Adds to `shown` page 1 of the result set just installed and the count, elapsed and
// condition fields of `texts`, in that order.
void addResultFields(const ResultFieldTexts& texts, CommandResult& shown);

// The fields of a search that found `count` companies (already installed): shows the
// first page and writes the count " %d ", the seconds since `start` " %2.3f " and
// `condition`, on `fields` (for commands that write their fields as they go).
void writeResultFields(int count, const platform::SystemTime& start, const std::string& condition,
                       platform::WindowFields& fields);

// The quick search. Without a minor selection: "请选择行业小类！". Otherwise the view mode
// becomes 2 (search result) and quickSearch runs under the wait cursor: 0 gives
// "无相关搜索结果！", -2 "请选择搜索条件！" (the fields keep their content); a count shows
// the first page and writes " %d ", the elapsed seconds " %2.3f " and the condition
// "'province+city+major+minor'". The code is quickSearch's (-3 without a minor
// selection).
CommandResult quickSearchCommand(DatabaseState& db, const SearchIndex& index,
                                 SearchProgress& searchProgress, bool minorSelected,
                                 const std::string& province, const std::string& city,
                                 const std::string& major, const std::string& minor,
                                 platform::MessageSink& ui, platform::WindowFields& progress);

// The search within the current results. In the whole-database view: "请先搜索省市、行业数据！";
// with an empty keyword: "请输入搜索内容！". Otherwise the view mode becomes 2 and
// keywordSearch runs under the wait cursor: -1 gives "搜索失败！", 0 "无相关搜索结果！"; a
// count shows the first page and writes the count, the elapsed seconds and the condition
// "'province+city+major+minor+keyword'" from the lists' current selections. The code
// is keywordSearch's (-3 when the command refused before searching).
CommandResult keywordSearchCommand(DatabaseState& db, const SearchIndex& index,
                                   const ColumnFiles& columnFiles, SearchProgress& searchProgress,
                                   int rangeIndex, const std::string& keyword,
                                   const std::string& province, const std::string& city,
                                   const std::string& major, const std::string& minor,
                                   platform::MessageSink& ui, platform::WindowFields& progress);

// The number lookup over the whole database (search/number_lookup.h). Without a digit in
// `text`: "请输入要查找的号码！". Otherwise, under the wait cursor: -1 gives "搜索失败！", 0
// "无相关搜索结果！" (nothing changes); a count makes the companies found the current search
// result, shows the first page and writes the count, the elapsed seconds and the
// condition "'号码:<normal form>'". The code is numberLookup's (-2 without a
// digit).
CommandResult numberLookupCommand(DatabaseState& db, const ColumnFiles& columnFiles,
                                  SearchProgress& searchProgress, const std::string& text,
                                  platform::MessageSink& ui, platform::WindowFields& progress);

}  // namespace zorvik
