// The marketing statistics: the calls per day and status counted in one walk of the
// journal, against what the test saved and against an independent walk of every company's
// chain of versions; the current status of each category's companies against the record
// dialog's lookup; torn appends and a missing journal.
#include "crm/marketing_statistics.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <random>
#include <set>

#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "crm/statistics_table.h"
#include "crm_fixture.h"
#include "platform/clock.h"

namespace zorvik::testing {
namespace {

using platform::SystemTime;

// (day number, status) -> calls
using Tally = std::map<std::pair<std::int64_t, int>, int>;

class MarketingStatisticsTest : public CrmFixture {
  protected:
    void TearDown() override {
        platform::setClockOverride({});
        CrmFixture::TearDown();
    }
    // Saves a version at a universal time; the test keeps its own tally by the UTC+8 date.
    void saveAt(std::uint32_t no, int status, SystemTime utc, const std::string& note = "n") {
        platform::setClockOverride([utc] { return utc; });
        ASSERT_EQ(marketing.save(no, note, status), 0);
        const SystemTime local = chinaTimeOf(utc);
        ++saved[{dayNumberOf(local.year, local.month, local.day), status}];
        calls[{dayNumberOf(local.year, local.month, local.day), status}].insert(no);
    }
    // Appends bytes to the journal as a torn or foreign write would leave them.
    void appendRaw(const std::string& unscrambled) {
        ASSERT_TRUE(appendScrambled(dir.path() + "/user/10200.mmf", unscrambled.data(),
                                    static_cast<std::int64_t>(unscrambled.size())));
    }
    // Every version of every company, found through the slots and the chains of previous
    // versions rather than by reading the journal front to back.
    Tally walkOfChains() {
        Tally t;
        for (int i = 0; i < kRecords; ++i)
            for (const MarketingRecord& r : marketing.history(kFirstNo + i))
                ++t[{dayNumberOf(r.header.year, r.header.month, r.header.day), r.header.status}];
        return t;
    }
    static Tally tallyOf(const MarketingStatistics& s) {
        Tally t;
        for (int d = 0; d < s.dayCount; ++d)
            for (int st = 0; st < kMarketingStatusCount; ++st)
                if (s.callsPerDay[d][st] != 0) t[{s.firstDay + d, st}] = s.callsPerDay[d][st];
        return t;
    }
    static Tally inRange(const Tally& all, std::int64_t first, std::int64_t last) {
        Tally t;
        for (const auto& [key, n] : all)
            if (key.first >= first && key.first <= last) t[key] = n;
        return t;
    }

    Tally saved;
    std::map<std::pair<std::int64_t, int>, std::set<std::uint32_t>> calls;
};

TEST_F(MarketingStatisticsTest, CountsEveryVersionPerDayAndStatus) {
    std::mt19937 random(11);
    // 600 saves over 40 days, at random times of day, so many fall either side of the
    // UTC+8 midnight (16:00 UTC); companies are saved many times each.
    for (int i = 0; i < 600; ++i) {
        int y, m, d;
        civilDateOf(dayNumberOf(2026, 11, 10) + static_cast<int>(random() % 40), y, m, d);
        const SystemTime utc{
            y, m, d, static_cast<int>(random() % 24), static_cast<int>(random() % 60), 0, 0};
        saveAt(kFirstNo + random() % 60, static_cast<int>(random() % 9), utc,
               std::string(random() % 200, 'a'));
    }
    const std::int64_t first = dayNumberOf(2026, 11, 20), last = dayNumberOf(2026, 12, 19);
    MarketingStatistics s;
    ASSERT_EQ(computeMarketingStatistics(marketing, userData.data(), first, last, s), 0);
    EXPECT_EQ(s.entriesRead, 600);
    EXPECT_EQ(s.bytesPassedOver, 0);
    EXPECT_EQ(s.dayCount, 30);
    const Tally counted = tallyOf(s);
    EXPECT_EQ(counted, inRange(saved, first, last));
    EXPECT_EQ(counted, inRange(walkOfChains(), first, last));
    ASSERT_GT(counted.size(), 100u);

    // A bar's companies are those called that day with that status, each once.
    for (const auto& [key, companies] : calls) {
        if (key.first < first || key.first > last) continue;
        const std::vector<std::uint32_t> shown =
            companiesCalledInJournal(marketing, key.first, key.first, key.second);
        EXPECT_EQ(std::set<std::uint32_t>(shown.begin(), shown.end()), companies);
        EXPECT_EQ(shown.size(), companies.size());
    }
}

TEST_F(MarketingStatisticsTest, TornAppendsAndForeignBytesAreNotCounted) {
    saveAt(kFirstNo, 1, {2026, 12, 1, 1, 0, 0, 0});
    // A torn append: a header that promises 500 bytes, cut off after 60; the next save
    // lands right after the cut.
    MarketingEntryHeader h{};
    h.prevOffset = -1;
    h.recordNo = kFirstNo + 1;
    h.entryOffset = static_cast<std::int32_t>(getFileSize(dir.path() + "/user/10200.mmf"));
    h.entryLength = 500;
    h.status = 2;
    h.year = 2026, h.month = 12, h.day = 1;
    std::string torn(reinterpret_cast<const char*>(&h), sizeof h);
    torn += std::string(16, 'z');
    appendRaw(torn);
    saveAt(kFirstNo + 2, 3, {2026, 12, 1, 2, 0, 0, 0});
    appendRaw(std::string(37, '\x11'));  // bytes that are no entry at all
    saveAt(kFirstNo + 3, 4, {2026, 12, 2, 3, 0, 0, 0});
    appendRaw(torn.substr(0, 20));  // a header cut short at the very end

    MarketingStatistics s;
    const std::int64_t first = dayNumberOf(2026, 12, 1);
    ASSERT_EQ(computeMarketingStatistics(marketing, userData.data(), first, first + 1, s), 0);
    EXPECT_EQ(s.entriesRead, 3);
    EXPECT_EQ(s.bytesPassedOver, 60 + 37 + 20);
    EXPECT_EQ(tallyOf(s), saved);
    EXPECT_EQ(tallyOf(s), walkOfChains());
}

TEST_F(MarketingStatisticsTest, CategoriesShowTheStatusTheRecordDialogShows) {
    // Companies 0..19 in 重要客户, 10..29 in 潜在客户; some saved several times.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + i), gbk("重要客户"),
                                 platform::messages()),
                  0);
    for (int i = 10; i < 30; ++i)
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + i), gbk("潜在客户"),
                                 platform::messages()),
                  0);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i)
        saveAt(kFirstNo + random() % 25, static_cast<int>(random() % 9), {2026, 12, 3, 4, 5, 6, 0});
    saveAt(kFirstNo + 12, 99, {2026, 12, 3, 4, 5, 6, 0});  // a status outside the list

    MarketingStatistics s;
    ASSERT_EQ(computeMarketingStatistics(marketing, userData.data(), dayNumberOf(2026, 12, 1),
                                         dayNumberOf(2026, 12, 30), s),
              0);
    ASSERT_EQ(s.categories.size(), 5u);
    for (const CategoryStatuses& c : s.categories) {
        SCOPED_TRACE(c.name);
        StatusCounts expected{};
        std::array<std::vector<std::uint32_t>, 9> expectedNumbers;
        for (const RecordLocator& e : userData.findCategory(c.name)->entries) {
            MarketingRecord r;
            const int status = marketing.load(e.recordNo, r) ? r.header.status : 0;
            if (status < 0 || status > 8) continue;  // the dialog shows no status
            ++expected[status];
            expectedNumbers[status].push_back(e.recordNo);
        }
        EXPECT_EQ(c.companies, expected);
        for (int st = 0; st < 9; ++st) {
            std::vector<std::uint32_t> got;
            for (const RecordLocator& l : c.locators[st]) got.push_back(l.recordNo);
            EXPECT_EQ(got, expectedNumbers[st]);
        }
    }
    EXPECT_EQ(s.categories[0].companies[0] + s.categories[0].companies[1] +
                  s.categories[0].companies[2] + s.categories[0].companies[3] +
                  s.categories[0].companies[4] + s.categories[0].companies[5] +
                  s.categories[0].companies[6] + s.categories[0].companies[7] +
                  s.categories[0].companies[8],
              20 - 1);  // company 12 stands at status 99
}

TEST_F(MarketingStatisticsTest, AMissingJournalCountsNothingAndBadRangesFail) {
    MarketingStatistics s;
    const std::int64_t today = dayNumberOf(2026, 12, 18);
    ASSERT_EQ(computeMarketingStatistics(marketing, userData.data(), today - 29, today, s), 0);
    EXPECT_EQ(s.entriesRead, 0);
    EXPECT_EQ(s.callsOfDay(29), 0);
    EXPECT_EQ(s.categories[0].companies[0], 0);
    EXPECT_EQ(computeMarketingStatistics(marketing, userData.data(), today, today - 1, s), -1);
    EXPECT_EQ(computeMarketingStatistics(marketing, userData.data(), today - kMaxStatisticsDays,
                                         today, s),
              -1);
}

}  // namespace
}  // namespace zorvik::testing

namespace zorvik::testing {
namespace {

// The Monday of a day's week, from the weekday the C library gives the date.
std::int64_t mondayByCalendar(std::int64_t day) {
    const std::time_t t = static_cast<std::time_t>(day * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return day - (tm.tm_wday + 6) % 7;
}

TEST_F(MarketingStatisticsTest, WeeksStartOnMondayAndMonthsOnTheFirstAcrossAYear) {
    // 400 saves from 2026-12-10 to 2027-01-20 (UTC+8), by the one local person.
    std::mt19937 random(23);
    std::map<std::pair<std::int64_t, int>, int> perWeek, perMonth;
    const std::int64_t first = dayNumberOf(2026, 12, 10), last = dayNumberOf(2027, 1, 20);
    for (int i = 0; i < 400; ++i) {
        int y, m, d;
        civilDateOf(first - 1 + static_cast<int>(random() % 44), y, m, d);
        const SystemTime utc{y, m, d, static_cast<int>(random() % 24), 0, 0, 0};
        const int status = static_cast<int>(random() % 9);
        saveAt(kFirstNo + random() % 50, status, utc);
        const SystemTime local = chinaTimeOf(utc);
        const std::int64_t day = dayNumberOf(local.year, local.month, local.day);
        if (day < first || day > last) continue;
        ++perWeek[{mondayByCalendar(day), status}];
        ++perMonth[{local.year * 100 + local.month, status}];
    }
    MarketingStatistics s;
    ASSERT_EQ(computeMarketingStatistics(marketing, userData.data(), first, last, s, "me"), 0);
    ASSERT_EQ(s.people, std::vector<std::string>{"me"});

    std::map<std::pair<std::int64_t, int>, int> weeks, months;
    const GroupedCalls byWeek = groupCalls(s, Grouping::week);
    ASSERT_EQ(byWeek.periods.size(), 7u);  // Thursday 12-10 .. Wednesday 01-20
    EXPECT_EQ(byWeek.periods.front().firstDay, first);
    EXPECT_EQ(byWeek.periods.front().lastDay, dayNumberOf(2026, 12, 13));  // a Sunday
    EXPECT_EQ(byWeek.periods.back().firstDay, dayNumberOf(2027, 1, 18));   // a Monday
    EXPECT_EQ(byWeek.periods.back().lastDay, last);
    for (std::size_t w = 0; w < byWeek.periods.size(); ++w)
        for (int st = 0; st < 9; ++st)
            if (byWeek.calls[w][st] != 0)
                weeks[{mondayByCalendar(byWeek.periods[w].firstDay), st}] = byWeek.calls[w][st];
    EXPECT_EQ(weeks, perWeek);

    const GroupedCalls byMonth = groupCalls(s, Grouping::month);
    ASSERT_EQ(byMonth.periods.size(), 2u);
    EXPECT_EQ(byMonth.periods[0].lastDay, dayNumberOf(2026, 12, 31));
    EXPECT_EQ(byMonth.periods[1].firstDay, dayNumberOf(2027, 1, 1));
    for (std::size_t p = 0; p < 2; ++p)
        for (int st = 0; st < 9; ++st)
            if (byMonth.calls[p][st] != 0)
                months[{p == 0 ? 202612 : 202701, st}] = byMonth.calls[p][st];
    EXPECT_EQ(months, perMonth);

    // By day, by person and in the table: the same numbers.
    const GroupedCalls byDay = groupCalls(s, Grouping::day, 0);
    ASSERT_EQ(byDay.calls.size(), static_cast<std::size_t>(s.dayCount));
    EXPECT_EQ(byDay.calls, s.callsPerDay);
    const StatisticsTable table = tableOfPeriods(byWeek, Grouping::week);
    ASSERT_EQ(table.rows.size(), 8u);
    EXPECT_EQ(table.rows[0][0], gbk("2026-12-10 至 2026-12-13"));
    const std::vector<std::string>& totals = table.rows.back();
    EXPECT_EQ(totals[0], gbk("合计"));
    int all = 0;
    for (int st = 0; st < 9; ++st) {
        int column = 0;
        for (std::size_t r = 0; r + 1 < table.rows.size(); ++r)
            column += std::stoi(table.rows[r][1 + st]);
        EXPECT_EQ(std::stoi(totals[1 + st]), column);
        EXPECT_EQ(column, s.callsOfPerson(0)[st]);
        all += column;
    }
    EXPECT_EQ(std::stoi(totals[10]), all);
    std::vector<std::string> mine = totals;
    mine[0] = "me";
    EXPECT_EQ(tableOfPeople(s).rows[0], mine);
}

TEST(StatisticsAssembly, PeopleRowsAndTheNewestStatusPerPerson) {
    const std::int64_t first = dayNumberOf(2026, 12, 1);
    const std::vector<CountedCalls> calls{
        {"zhang", first, 1, 3},  {"li", first, 1, 2},        {"zhang", first, 1, 4},  // adds up
        {"li", first + 1, 6, 5}, {"zhang", first - 1, 1, 9},                          // outside
        {"wang", first, 12, 1}};  // outside the status list: no calls, but a person
    std::vector<CustomerCategory> categories(1);
    categories[0].name = "c";
    for (std::uint32_t i = 0; i < 5; ++i) categories[0].entries.push_back({kFirstNo + i, 0, 0, 1});
    const std::vector<NewestStatus> newest{
        {kFirstNo, 1, "zhang"},
        {kFirstNo + 1, 1, "li"},
        {kFirstNo + 2, 6, "zhang"},
        {kFirstNo + 3, 42, "li"}};  // 3 stands outside the list; 4 has no record
    const MarketingStatistics s = assembleStatistics(first, first + 2, calls, newest, categories);
    ASSERT_EQ(s.people, (std::vector<std::string>{"li", "wang", "zhang"}));
    EXPECT_EQ(s.callsByPerson[2][0][1], 7);
    EXPECT_EQ(s.callsByPerson[0][0][1], 2);
    EXPECT_EQ(s.callsByPerson[0][1][6], 5);
    EXPECT_EQ(s.callsPerDay[0][1], 9);
    EXPECT_EQ(s.callsOfPerson(1), StatusCounts{});
    const CategoryStatuses& c = s.categories[0];
    EXPECT_EQ(c.companies, (StatusCounts{1, 2, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(c.companiesOf(2), (StatusCounts{0, 1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(c.companiesOf(0), (StatusCounts{0, 1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(c.locatorsOf(1, 0).size(), 1u);
    EXPECT_EQ(c.locatorsOf(1, 0)[0].recordNo, kFirstNo + 1);
    EXPECT_EQ(c.locatorsOf(0, -1)[0].recordNo, kFirstNo + 4);
    EXPECT_EQ(checkStatisticsRange(first, first - 1), RangeFault::reversed);
    EXPECT_EQ(checkStatisticsRange(first, first + kMaxStatisticsDays), RangeFault::tooLong);
    EXPECT_EQ(checkStatisticsRange(first, first), RangeFault::none);
}

TEST(StatisticsCsv, Utf8WithAMarkQuotedAndNoFormulas) {
    StatisticsTable t;
    t.header = {platform::toGbk("人员"), "a,b"};
    t.rows = {{"=cmd", "say \"hi\""}, {"-5", platform::toGbk("合计")}};
    EXPECT_EQ(statisticsCsv(t),
              "\xEF\xBB\xBF人员,\"a,b\"\r\n'=cmd,\"say \"\"hi\"\"\"\r\n'-5,合计\r\n");
    EXPECT_EQ(successShare(StatusCounts{1, 3, 0, 0, 0, 0, 4, 0, 0}), "37.5%");
    EXPECT_EQ(successShare(StatusCounts{}), platform::toGbk("—"));
}

}  // namespace
}  // namespace zorvik::testing
