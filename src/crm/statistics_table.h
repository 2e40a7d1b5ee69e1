#pragma once
// The marketing statistics as a table of numbers, the same the charts show: one row per
// day, week or month of the range (or per person), a column per status, the row's total
// and the share of "成功联系", and a last row "合计" with the totals of every column. The
// window shows it, copies it and writes it as CSV (UTF-8 with a byte-order mark, comma
// separated, CR LF between rows, as the export writes its files).
// Texts GBK. Pure functions but writeStatisticsCsv (a file, through src/platform); any thread.
#include <string>
#include <vector>

#include "crm/marketing_statistics.h"
#include "platform/file_env.h"

namespace zorvik {

struct StatisticsTable {
    std::vector<std::string> header;             // first column's title, statuses, totals
    std::vector<std::vector<std::string>> rows;  // each as long as the header; "合计" last
};

// The rows of `grouped`: "YYYY-MM-DD" per day, "YYYY-MM-DD 至 YYYY-MM-DD" per week (the
// days of the week inside the range), "YYYY-MM" per month.
StatisticsTable tableOfPeriods(const GroupedCalls& grouped, Grouping grouping);
// One row per person of stats.people with their calls over the range.
StatisticsTable tableOfPeople(const MarketingStatistics& stats);

// The share of "成功联系" in `counts`, "37.5%" (one decimal); "—" when there are no calls.
std::string successShare(const StatusCounts& counts);

// The table as CSV text (UTF-8, byte-order mark first). A cell a spreadsheet would take
// as a formula gets a leading ' (platform::neutraliseFormulaCell), as in the export.
std::string statisticsCsv(const StatisticsTable& table);
// Writes statisticsCsv(table) to `path` whole (a temporary file renamed over it). False
// with the reason in `error` when it cannot.
bool writeStatisticsCsv(const std::string& path, const StatisticsTable& table,
                        platform::FileError& error);

}  // namespace zorvik
