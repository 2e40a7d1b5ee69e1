// The marketing statistics of a team, counted on the server: the calls per person, day,
// week and status and the newest status of the filed companies per person, against an
// independent walk of every row the server holds; a bar's companies; what a member sees
// offline.
#include "team/team_statistics.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "crm/china_time.h"
#include "crm/marketing_statistics.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

constexpr std::uint32_t kNo = 11000001;

struct Row {
    std::string author;
    std::int64_t epoch;
    int status;
    std::uint32_t recordNo;
    long long id;
};

class TeamStatistics : public TeamFixture {
  protected:
    // Every version the server holds, read as plain rows.
    std::vector<Row> serverRows() {
        team::PgConnection c;
        EXPECT_TRUE(c.connect(server->socketConninfo("zorvik_admin"))) << c.error();
        const team::PgResult r = c.exec(
            "SELECT author, extract(epoch FROM changed_at)::bigint, status, record_no, id "
            "FROM marketing_versions");
        EXPECT_TRUE(r.ok()) << r.errorMessage();
        std::vector<Row> rows;
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, 0), r.number(i, 1), static_cast<int>(r.number(i, 2)),
                            static_cast<std::uint32_t>(r.number(i, 3)), r.number(i, 4)});
        return rows;
    }
    // The day of a Unix time in UTC+8, by the calendar rather than by day arithmetic.
    static std::int64_t chinaDayOf(std::int64_t epoch) {
        const std::time_t t = static_cast<std::time_t>(epoch + 8 * 3600);
        std::tm tm{};
        gmtime_r(&t, &tm);
        return dayNumberOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    // The Monday of a day's week, from its weekday as the C library names it.
    static std::int64_t weekOf(std::int64_t day) {
        const std::time_t t = static_cast<std::time_t>(day * 86400);
        std::tm tm{};
        gmtime_r(&t, &tm);
        return day - (tm.tm_wday + 6) % 7;
    }
};

TEST_F(TeamStatistics, CountsPerPersonDayAndWeekAsTheServerRowsSay) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(classifyRecord(locatorOf(kNo + i), gbk("重要客户")), 0);

    // 700 versions by three authors over 45 days, many close to the UTC+8 midnight
    // (16:00 UTC), some at a status outside the list; written as the server stores them.
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    std::mt19937 random(3);
    const char* authors[] = {"alice", "bob", "carol"};
    const std::int64_t firstDay = dayNumberOf(2026, 11, 2);
    std::string values;
    for (int i = 0; i < 700; ++i) {
        const std::int64_t day = firstDay - 3 + static_cast<int>(random() % 45);
        const std::int64_t second =
            team::chinaDayStart(day) +
            (random() % 2 == 0 ? 8 * 3600 - 120 + random() % 240 : random() % 86400);
        const int status = random() % 20 == 0 ? 99 : static_cast<int>(random() % 9);
        if (!values.empty()) values += ",";
        values += "(gen_random_uuid()," + std::to_string(kNo + random() % 30) + "," +
                  std::to_string(status) + ",'\\x6e',to_timestamp(" + std::to_string(second) +
                  "),'" + authors[random() % 3] + "')";
    }
    ASSERT_TRUE(admin
                    .exec("INSERT INTO marketing_versions (change_id, record_no, status, note, "
                          "changed_at, author) VALUES " +
                          values)
                    .ok());

    const std::int64_t lastDay = firstDay + 34;
    MarketingStatistics s;
    ASSERT_EQ(customerStore().countMarketing(firstDay, lastDay, s), 0);
    ASSERT_EQ(s.people, (std::vector<std::string>{"alice", "bob", "carol"}));

    // The walk: (person, day, status) and (person, Monday, status) from the plain rows.
    std::map<std::tuple<std::string, std::int64_t, int>, int> perDay, perWeek;
    std::map<std::uint32_t, const Row*> newest;
    const std::vector<Row> rows = serverRows();
    ASSERT_EQ(rows.size(), 700u);
    for (const Row& r : rows) {
        const Row*& n = newest[r.recordNo];
        if (n == nullptr || std::tie(r.epoch, r.id) > std::tie(n->epoch, n->id)) n = &r;
        const std::int64_t day = chinaDayOf(r.epoch);
        if (day < firstDay || day > lastDay || r.status > 8) continue;
        ++perDay[{r.author, day, r.status}];
        ++perWeek[{r.author, weekOf(day), r.status}];
    }
    std::map<std::tuple<std::string, std::int64_t, int>, int> countedDays, countedWeeks;
    for (int p = 0; p < 3; ++p) {
        for (int d = 0; d < s.dayCount; ++d)
            for (int st = 0; st < 9; ++st)
                if (const int n = s.callsByPerson[p][d][st]; n != 0)
                    countedDays[{s.people[p], s.firstDay + d, st}] = n;
        const GroupedCalls weeks = groupCalls(s, Grouping::week, p);
        for (std::size_t w = 0; w < weeks.periods.size(); ++w) {
            const StatisticsPeriod& period = weeks.periods[w];
            // Monday to Sunday, cut only by the range's ends.
            EXPECT_TRUE(period.firstDay == s.firstDay ||
                        weekOf(period.firstDay) == period.firstDay);
            EXPECT_TRUE(period.lastDay == s.lastDay() ||
                        weekOf(period.lastDay) + 6 == period.lastDay);
            for (int st = 0; st < 9; ++st)
                if (const int n = weeks.calls[w][st]; n != 0)
                    countedWeeks[{s.people[p], weekOf(weeks.periods[w].firstDay), st}] = n;
        }
    }
    EXPECT_EQ(countedDays, perDay);
    EXPECT_EQ(countedWeeks, perWeek);
    ASSERT_GT(perDay.size(), 200u);

    // The pie of 重要客户 per person: the newest version of each filed company.
    const CategoryStatuses* important = nullptr;
    for (const CategoryStatuses& c : s.categories)
        if (c.name == gbk("重要客户")) important = &c;
    ASSERT_NE(important, nullptr);
    for (int p = 0; p < 3; ++p) {
        StatusCounts want{};
        for (int i = 0; i < 12; ++i) {
            const auto n = newest.find(kNo + i);
            if (n != newest.end() && n->second->author == s.people[p] && n->second->status <= 8)
                ++want[n->second->status];
        }
        EXPECT_EQ(important->companiesOf(p), want) << s.people[p];
    }

    // A bar's companies: bob's 成功联系 in the second week, each once.
    const GroupedCalls weeks = groupCalls(s, Grouping::week, 1);
    const StatisticsPeriod week = weeks.periods[1];
    std::set<std::uint32_t> want;
    for (const Row& r : rows) {
        const std::int64_t day = chinaDayOf(r.epoch);
        if (r.author == "bob" && r.status == 1 && day >= week.firstDay && day <= week.lastDay)
            want.insert(r.recordNo);
    }
    const std::vector<std::uint32_t> shown =
        customerStore().companiesCalled(week.firstDay, week.lastDay, 1, "bob");
    EXPECT_EQ(std::set<std::uint32_t>(shown.begin(), shown.end()), want);
    EXPECT_EQ(shown.size(), want.size());
    ASSERT_FALSE(want.empty());
}

TEST_F(TeamStatistics, TheCountUsesTheTimeIndex) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    ASSERT_TRUE(admin
                    .exec("INSERT INTO marketing_versions (change_id, record_no, status, note, "
                          "changed_at) SELECT gen_random_uuid(), 11000001 + g % 500, g % 9, "
                          "'\\x6e', now() - g * interval '1 minute' FROM generate_series(1, "
                          "20000) g")
                    .ok());
    ASSERT_TRUE(admin.exec("ANALYZE marketing_versions").ok());
    const team::PgResult plan = admin.exec(
        "EXPLAIN SELECT author, status, count(*) FROM marketing_versions WHERE changed_at >= "
        "now() - interval '1 day' AND changed_at < now() GROUP BY 1, 2");
    ASSERT_TRUE(plan.ok()) << plan.errorMessage();
    std::string text;
    for (int i = 0; i < plan.rows(); ++i) text += plan.text(i, 0) + "\n";
    EXPECT_NE(text.find("marketing_versions_by_time"), std::string::npos) << text;
}

TEST_F(TeamStatistics, OfflineTheLocalJournalCountsAsTheMember) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    ASSERT_EQ(customerStore().saveMarketingRecord(kNo + 4, "n", 1), 0);
    server.reset();  // the server is gone
    const std::int64_t today = chinaToday();
    MarketingStatistics s;
    ASSERT_EQ(customerStore().countMarketing(today - 6, today, s), 0);
    EXPECT_FALSE(store.online());
    ASSERT_EQ(s.people, std::vector<std::string>{"alice"});
    EXPECT_EQ(s.callsOfPerson(0)[1], 1);
    EXPECT_EQ(customerStore().companiesCalled(today, today, 1, "alice"),
              std::vector<std::uint32_t>{kNo + 4});
    EXPECT_TRUE(customerStore().companiesCalled(today, today, 1, "bob").empty());
}

}  // namespace
}  // namespace zorvik::testing
