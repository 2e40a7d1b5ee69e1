/*
 * Builds the statistics tables and turns them into CSV. Both table builders start with a shared
 * header, append one row per period or person while summing the counts by status, and close with a
 * totals row made by the same row function. Cells stay GBK until the CSV step converts each to
 * UTF-8 and escapes it.
 */
#include "crm/statistics_table.h"

#include <cstdio>

#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "platform/gbk.h"
#include "platform/spreadsheet_text.h"

namespace zorvik {
namespace {

std::vector<std::string> headerOf(const char* firstUtf8) {
    std::vector<std::string> h{platform::toGbk(firstUtf8)};
    for (int s = 0; s < kMarketingStatusCount; ++s) h.push_back(marketingStatusName(s));
    h.push_back(platform::toGbk("合计"));
    h.push_back(platform::toGbk("成功联系占比"));
    return h;
}

int totalOf(const StatusCounts& counts) {
    int n = 0;
    for (const int c : counts) n += c;
    return n;
}

std::vector<std::string> rowOf(std::string title, const StatusCounts& counts) {
    std::vector<std::string> row{std::move(title)};
    for (const int c : counts) row.push_back(std::to_string(c));
    row.push_back(std::to_string(totalOf(counts)));
    row.push_back(successShare(counts));
    return row;
}

// The share is worked out again from the summed counts, not averaged over the rows: 1 success in 1
// call and 0 in 3 give 25.0%, not 50.0%.
void addTotals(StatisticsTable& table, const StatusCounts& sum) {
    table.rows.push_back(rowOf(platform::toGbk("合计"), sum));
}

std::string monthOf(std::int64_t day) {
    int y, m, d;
    civilDateOf(day, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", y, m);
    return text;
}

// The formula guard runs before quoting so that it sees the cell's own first character, not the
// opening quote. Inner quotes are doubled: a"b,c becomes "a""b,c".
std::string csvCell(const std::string& gbk) {
    std::string cell = platform::fromGbk(gbk);
    platform::neutraliseFormulaCell(cell);
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string successShare(const StatusCounts& counts) {
    const int total = totalOf(counts);
    // Avoids dividing by zero when there are no calls.
    if (total == 0) return platform::toGbk("—");
    char text[16];
    // 100.0 forces floating-point division: 3 successes in 8 calls give 37.5%.
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * counts[1] / total);
    return text;
}

StatisticsTable tableOfPeriods(const GroupedCalls& grouped, Grouping grouping) {
    StatisticsTable table;
    table.header = headerOf(grouping == Grouping::day    ? "日期"
                            : grouping == Grouping::week ? "周"
                                                         : "月份");
    // Starts at zero, so an empty range still gets a totals row of zeros with a dash as its share.
    StatusCounts sum{};
    for (std::size_t i = 0; i < grouped.periods.size(); ++i) {
        const StatisticsPeriod& p = grouped.periods[i];
        std::string title;
        if (grouping == Grouping::day)
            title = isoDate(p.firstDay);
        else if (grouping == Grouping::week)
            title = isoDate(p.firstDay) + platform::toGbk(" 至 ") + isoDate(p.lastDay);
        else
            title = monthOf(p.firstDay);
        // `calls` runs parallel to `periods` and needs an entry for each period.
        table.rows.push_back(rowOf(std::move(title), grouped.calls[i]));
        for (int s = 0; s < kMarketingStatusCount; ++s) sum[s] += grouped.calls[i][s];
    }
    addTotals(table, sum);
    return table;
}

StatisticsTable tableOfPeople(const MarketingStatistics& stats) {
    StatisticsTable table;
    table.header = headerOf("人员");
    StatusCounts sum{};
    for (std::size_t p = 0; p < stats.people.size(); ++p) {
        // The totals add up these rows alone, so they cover just the calls credited to someone in
        // stats.people.
        const StatusCounts counts = stats.callsOfPerson(static_cast<int>(p));
        table.rows.push_back(rowOf(stats.people[p], counts));
        for (int s = 0; s < kMarketingStatusCount; ++s) sum[s] += counts[s];
    }
    addTotals(table, sum);
    return table;
}

std::string statisticsCsv(const StatisticsTable& table) {
    // The UTF-8 byte-order mark lets spreadsheet programs recognise the encoding.
    std::string text = "\xEF\xBB\xBF";
    auto line = [&text](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i != 0) text += ',';
            text += csvCell(cells[i]);
        }
        text += "\r\n";
    };
    line(table.header);
    for (const std::vector<std::string>& row : table.rows) line(row);
    return text;
}

bool writeStatisticsCsv(const std::string& path, const StatisticsTable& table,
                        platform::FileError& error) {
    // The whole text is built in memory before the file is touched.
    const std::string text = statisticsCsv(table);
    return platform::writeFileAtomically(path, text.data(), text.size(), &error);
}

}  // namespace zorvik
