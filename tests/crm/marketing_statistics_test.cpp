// The marketing statistics: the calls per day and status counted in one walk of the
// journal, against what the test saved and against an independent walk of every company's
// chain of versions; the current status of each category's companies against the record
// dialog's lookup; torn appends and a missing journal.
#include "crm/marketing_statistics.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "crm/china_time.h"
#include "crm/marketing_store.h"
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
        ASSERT_EQ(saveMarketingRecord(no, note, status), 0);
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
    static Tally walkOfChains() {
        Tally t;
        for (int i = 0; i < kRecords; ++i)
            for (const MarketingRecord& r : loadMarketingHistory(kFirstNo + i))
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
    ASSERT_EQ(computeMarketingStatistics(first, last, s), 0);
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
            s.companiesOfBar(static_cast<int>(key.first - first), key.second);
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
    ASSERT_EQ(computeMarketingStatistics(first, first + 1, s), 0);
    EXPECT_EQ(s.entriesRead, 3);
    EXPECT_EQ(s.bytesPassedOver, 60 + 37 + 20);
    EXPECT_EQ(tallyOf(s), saved);
    EXPECT_EQ(tallyOf(s), walkOfChains());
}

TEST_F(MarketingStatisticsTest, CategoriesShowTheStatusTheRecordDialogShows) {
    // Companies 0..19 in 重要客户, 10..29 in 潜在客户; some saved several times.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(classifyRecord(locatorOf(kFirstNo + i), gbk("重要客户")), 0);
    for (int i = 10; i < 30; ++i)
        ASSERT_EQ(classifyRecord(locatorOf(kFirstNo + i), gbk("潜在客户")), 0);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i)
        saveAt(kFirstNo + random() % 25, static_cast<int>(random() % 9), {2026, 12, 3, 4, 5, 6, 0});
    saveAt(kFirstNo + 12, 99, {2026, 12, 3, 4, 5, 6, 0});  // a status outside the list

    MarketingStatistics s;
    ASSERT_EQ(computeMarketingStatistics(dayNumberOf(2026, 12, 1), dayNumberOf(2026, 12, 30), s),
              0);
    ASSERT_EQ(s.categories.size(), 5u);
    for (const CategoryStatuses& c : s.categories) {
        SCOPED_TRACE(c.name);
        StatusCounts expected{};
        std::array<std::vector<std::uint32_t>, 9> expectedNumbers;
        for (const RecordLocator& e : findCategory(c.name)->entries) {
            MarketingRecord r;
            const int status = loadMarketingRecord(e.recordNo, r) ? r.header.status : 0;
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
    ASSERT_EQ(computeMarketingStatistics(today - 29, today, s), 0);
    EXPECT_EQ(s.entriesRead, 0);
    EXPECT_EQ(s.callsOfDay(29), 0);
    EXPECT_EQ(s.categories[0].companies[0], 0);
    EXPECT_EQ(computeMarketingStatistics(today, today - 1, s), -1);
    EXPECT_EQ(computeMarketingStatistics(today - kMaxStatisticsDays, today, s), -1);
}

}  // namespace
}  // namespace zorvik::testing
