// The marketing statistics of a team, counted on the server: the calls per person, day,
// week and status and the newest status of the filed companies per person, against an
// independent walk of every row the server holds; a bar's companies; what a member sees
// offline; the server's table of counts against the same walk after every kind of write,
// with two members saving at once, and in a team upgraded from before the table.
#include "team/team_statistics.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "crm/china_time.h"
#include "crm/marketing_statistics.h"
#include "team/team_init.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

// The first of a run of companies: the random versions below use kNo to kNo + 29, and the first
// twelve of them are filed in a category.
constexpr std::uint32_t kNo = 11000001;

// One row of marketing_versions, kept as plain as possible so that the expected figures are worked
// out here and not by the server's own counting.
struct Row {
    std::string author;
    std::int64_t epoch;
    int status;
    std::uint32_t recordNo;
    long long id;
    // Saves made within one second are equal in `epoch`. PostgreSQL keeps timestamps to the
    // microsecond, so this is the value that puts them in the server's order.
    long long micros = 0;  // changed_at in microseconds
};

using Tally = std::map<std::tuple<std::string, std::int64_t, int>, long long>;
// record number -> (version id, status, author) of its newest version.
using Newest = std::map<std::uint32_t, std::tuple<long long, int, std::string>>;

// The helpers form two sides. serverRows with walk and newestOf work the figures out from the
// versions themselves; countsTable and newestTable read what the server keeps. Both sides return
// the same map types, so one EXPECT_EQ compares them whole, including missing and surplus keys.
class TeamStatistics : public TeamFixture {
  protected:
    // Every version the server holds, read as plain rows.
    std::vector<Row> serverRows(const std::string& database = "team") {
        // A connection of its own sees committed rows only, so work that a test rolled back does
        // not show up here.
        team::PgConnection c;
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(c.connect(server->socketConninfo("zorvik_admin", database))) << c.error();
        const team::PgResult r = c.exec(
            "SELECT author, extract(epoch FROM changed_at)::bigint, status, record_no, id, "
            "(extract(epoch FROM changed_at) * 1000000)::bigint FROM marketing_versions");
        EXPECT_TRUE(r.ok()) << r.errorMessage();
        std::vector<Row> rows;
        // The braces fill Row in the order of its fields, so the SELECT list, these reads and the
        // struct have to be changed together.
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({r.text(i, 0), r.number(i, 1), static_cast<int>(r.number(i, 2)),
                            static_cast<std::uint32_t>(r.number(i, 3)), r.number(i, 4),
                            r.number(i, 5)});
        return rows;
    }
    // The day of a Unix time in UTC+8, by the calendar rather than by day arithmetic.
    static std::int64_t chinaDayOf(std::int64_t epoch) {
        // Eight hours are added first and the result is read as UTC, so the time zone of the test
        // machine plays no part. For example, 16:00 UTC on 3 November becomes 00:00 on the 4th and
        // counts for the 4th.
        const std::time_t t = static_cast<std::time_t>(epoch + 8 * 3600);
        std::tm tm{};
        gmtime_r(&t, &tm);
        // The C library counts years from 1900 and months from 0, hence the two corrections.
        return dayNumberOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    // The Monday of a day's week, from its weekday as the C library names it.
    static std::int64_t weekOf(std::int64_t day) {
        // Midnight UTC of that day; this takes day numbers to count from 1 January 1970.
        const std::time_t t = static_cast<std::time_t>(day * 86400);
        std::tm tm{};
        gmtime_r(&t, &tm);
        // tm_wday is 0 on Sunday, so this gives the days since Monday: Monday (1 + 6) % 7 = 0,
        // Wednesday 2, Sunday 6. Without the shift a Sunday would start the following week.
        return day - (tm.tm_wday + 6) % 7;
    }
    // (author, day, status) -> versions, walked from the plain rows.
    static Tally walk(const std::vector<Row>& rows) {
        Tally out;
        // A missing key starts at 0, so the map holds no zero entries. A row that the server left
        // standing with a count of 0 would therefore make the comparison fail. Statuses outside
        // the list are counted here as well.
        for (const Row& r : rows) ++out[{r.author, chinaDayOf(r.epoch), r.status}];
        return out;
    }
    // Each company's newest version by time of change, then id.
    static Newest newestOf(const std::vector<Row>& rows) {
        std::map<std::uint32_t, const Row*> newest;
        for (const Row& r : rows) {
            // A reference to the map's slot, so assigning n stores the pointer; a company met for
            // the first time has a null one. The pointers lead into `rows` and are turned into
            // values before the function returns.
            const Row*& n = newest[r.recordNo];
            // The tuples are compared by time first and by id only on a tie: (5, 12) beats (5, 9)
            // but loses to (6, 1).
            if (n == nullptr || std::tie(r.micros, r.id) > std::tie(n->micros, n->id)) n = &r;
        }
        Newest out;
        for (const auto& [no, r] : newest) out[no] = {r->id, r->status, r->author};
        return out;
    }
    // The server's table of newest versions as it stands.
    Newest newestTable(const std::string& database = "team") {
        team::PgConnection c;
        EXPECT_TRUE(c.connect(server->socketConninfo("zorvik_admin", database))) << c.error();
        // The columns are selected in the order of the Newest tuple after the key: version id,
        // status, author.
        const team::PgResult r =
            c.exec("SELECT record_no, version_id, status, author FROM marketing_newest");
        EXPECT_TRUE(r.ok()) << r.errorMessage();
        Newest out;
        for (int i = 0; i < r.rows(); ++i)
            out[static_cast<std::uint32_t>(r.number(i, 0))] = {
                r.number(i, 1), static_cast<int>(r.number(i, 2)), r.text(i, 3)};
        return out;
    }
    // The server's table of counts as it stands.
    Tally countsTable(const std::string& database = "team") {
        team::PgConnection c;
        EXPECT_TRUE(c.connect(server->socketConninfo("zorvik_admin", database))) << c.error();
        // Read without a filter, so counts left behind for days or authors that no longer have
        // versions are seen too.
        const team::PgResult r =
            c.exec("SELECT author, day, status, versions FROM marketing_day_counts");
        EXPECT_TRUE(r.ok()) << r.errorMessage();
        Tally out;
        for (int i = 0; i < r.rows(); ++i)
            out[{r.text(i, 0), r.number(i, 1), static_cast<int>(r.number(i, 2))}] = r.number(i, 3);
        return out;
    }
    // 300 versions by three authors over 40 days before `firstDay` + 20, many close to the
    // UTC+8 midnight, some at a status outside the list, as an INSERT of an administrator.
    static std::string versionsInsert(std::int64_t firstDay, unsigned seed) {
        // A fixed seed gives the same run of random numbers each time, so a failure can be
        // repeated. Callers pass different seeds to get different rows.
        std::mt19937 random(seed);
        const char* authors[] = {"alice", "bob", "carol"};
        std::string values;
        for (int i = 0; i < 300; ++i) {
            // Days from firstDay - 20 to firstDay + 19.
            const std::int64_t day = firstDay - 20 + static_cast<int>(random() % 40);
            // About half the times fall between 86340 and 86459 seconds after the day's start,
            // that is in its last minute or the first minute of the next day, where a count by the
            // wrong zone or a wrong rounding of days would show.
            const std::int64_t second =
                team::chinaDayStart(day) +
                (random() % 2 == 0 ? 86400 - 60 + random() % 120 : random() % 86400);
            // About one in twenty gets 99; the others are spread over the listed statuses 0 to 8.
            const int status = random() % 20 == 0 ? 99 : static_cast<int>(random() % 9);
            if (!values.empty()) values += ",";
            values += "(gen_random_uuid()," + std::to_string(kNo + random() % 30) + "," +
                      std::to_string(status) + ",'\\x6e',to_timestamp(" + std::to_string(second) +
                      "),'" + authors[random() % 3] + "')";
        }
        // The author is given outright and no change function is called, so the server's tables
        // have to follow plain writes to marketing_versions as well.
        return "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at, "
               "author) VALUES " +
               values;
    }
};

// The program's statistics are asked for through the joined store and compared with a walk over
// the plain rows, by day, by week, by category and for one bar.
TEST_F(TeamStatistics, CountsPerPersonDayAndWeekAsTheServerRowsSay) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    // Companies kNo to kNo + 11 are filed; the expected pie further down runs over the same
    // twelve, so the two loops belong together.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kNo + i), gbk("重要客户"),
                                 platform::messages()),
                  0);

    // 700 versions by three authors over 45 days, many close to the UTC+8 midnight
    // (16:00 UTC), some at a status outside the list; written as the server stores them.
    team::PgConnection admin;
    // An administrator's connection, because members have no right to insert versions directly or
    // to choose their author.
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    std::mt19937 random(3);
    const char* authors[] = {"alice", "bob", "carol"};
    // 2 November 2026 is a Monday, so the range counted below starts with a whole week.
    const std::int64_t firstDay = dayNumberOf(2026, 11, 2);
    std::string values;
    for (int i = 0; i < 700; ++i) {
        // Days from firstDay - 3 to firstDay + 41, so there are versions before and after the
        // counted range that have to be left out.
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

    // Both ends belong to the range: 35 days, 2 November to 6 December, which is five weeks from
    // Monday to Sunday.
    const std::int64_t lastDay = firstDay + 34;
    MarketingStatistics s;
    ASSERT_EQ(customers().countMarketing(firstDay, lastDay, s), 0);
    // The order matters as well as the names: the code below uses the index, 0 for alice, 1 for
    // bob and 2 for carol.
    ASSERT_EQ(s.people, (std::vector<std::string>{"alice", "bob", "carol"}));

    // The walk: (person, day, status) and (person, Monday, status) from the plain rows.
    std::map<std::tuple<std::string, std::int64_t, int>, int> perDay, perWeek;
    std::map<std::uint32_t, const Row*> newest;
    const std::vector<Row> rows = serverRows();
    ASSERT_EQ(rows.size(), 700u);
    for (const Row& r : rows) {
        const Row*& n = newest[r.recordNo];
        // Done before the range check, because the category pies look at a company's newest
        // version whatever its date; after the `continue` a later version outside the range would
        // be missed. Whole seconds are enough here, since the rows were inserted with whole
        // seconds, and the id settles a tie.
        if (n == nullptr || std::tie(r.epoch, r.id) > std::tie(n->epoch, n->id)) n = &r;
        const std::int64_t day = chinaDayOf(r.epoch);
        // Status 99 has no place in the nine listed statuses, so such a version counts in no day
        // or week.
        if (day < firstDay || day > lastDay || r.status > 8) continue;
        ++perDay[{r.author, day, r.status}];
        ++perWeek[{r.author, weekOf(day), r.status}];
    }
    std::map<std::tuple<std::string, std::int64_t, int>, int> countedDays, countedWeeks;
    for (int p = 0; p < 3; ++p) {
        // Only cells above zero are copied, because the walk's maps have no entry for a day
        // without calls and the two would otherwise differ.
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
            // A whole week ends six days after its Monday; a shorter period is accepted only at
            // the end of the range.
            EXPECT_TRUE(period.lastDay == s.lastDay() ||
                        weekOf(period.lastDay) + 6 == period.lastDay);
            // Filed under the Monday of the period's week, the same key as in the walk, so a week
            // cut by the start of the range would still match.
            for (int st = 0; st < 9; ++st)
                if (const int n = weeks.calls[w][st]; n != 0)
                    countedWeeks[{s.people[p], weekOf(weeks.periods[w].firstDay), st}] = n;
        }
    }
    EXPECT_EQ(countedDays, perDay);
    EXPECT_EQ(countedWeeks, perWeek);
    // Two empty maps would be equal too; this makes sure that the comparison had something to
    // compare.
    ASSERT_GT(perDay.size(), 200u);

    // The pie of 重要客户 per person: the newest version of each filed company.
    const CategoryStatuses* important = nullptr;
    // The pointer leads into s.categories, so `s` must not be filled again while it is in use.
    for (const CategoryStatuses& c : s.categories)
        if (c.name == gbk("重要客户")) important = &c;
    ASSERT_NE(important, nullptr);
    for (int p = 0; p < 3; ++p) {
        StatusCounts want{};
        // A company counts only for the author of its newest version. One with no version, or
        // whose newest has status 99, appears in nobody's pie.
        for (int i = 0; i < 12; ++i) {
            const auto n = newest.find(kNo + i);
            if (n != newest.end() && n->second->author == s.people[p] && n->second->status <= 8)
                ++want[n->second->status];
        }
        EXPECT_EQ(important->companiesOf(p), want) << s.people[p];
    }

    // A bar's companies: bob's 成功联系 in the second week, each once.
    const GroupedCalls weeks = groupCalls(s, Grouping::week, 1);
    // The second period, 9 to 15 November, a whole week inside the range.
    const StatisticsPeriod week = weeks.periods[1];
    std::set<std::uint32_t> want;
    for (const Row& r : rows) {
        const std::int64_t day = chinaDayOf(r.epoch);
        if (r.author == "bob" && r.status == 1 && day >= week.firstDay && day <= week.lastDay)
            want.insert(r.recordNo);
    }
    // Asked for with the bar's own days, status and person, so the list has to match the calls
    // behind that bar.
    const std::vector<std::uint32_t> shown =
        customers().companiesCalled(week.firstDay, week.lastDay, 1, "bob");
    EXPECT_EQ(std::set<std::uint32_t>(shown.begin(), shown.end()), want);
    // Comparing sets ignores order but also hides repeats; an equal size shows that a company bob
    // called several times that week is listed once.
    EXPECT_EQ(shown.size(), want.size());
    ASSERT_FALSE(want.empty());
}

TEST_F(TeamStatistics, TheCountUsesTheTimeIndex) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    // One version a minute for 20000 minutes, nearly 14 days. The one-day window asked for below
    // holds about 1440 of them, some 7 percent, few enough for an index to pay off.
    ASSERT_TRUE(admin
                    .exec("INSERT INTO marketing_versions (change_id, record_no, status, note, "
                          "changed_at) SELECT gen_random_uuid(), 11000001 + g % 500, g % 9, "
                          "'\\x6e', now() - g * interval '1 minute' FROM generate_series(1, "
                          "20000) g")
                    .ok());
    // Gives the planner figures for the rows just inserted; without them it would choose a plan
    // from guesses.
    ASSERT_TRUE(admin.exec("ANALYZE marketing_versions").ok());
    const team::PgResult plan = admin.exec(
        "EXPLAIN SELECT author, status, count(*) FROM marketing_versions WHERE changed_at >= "
        "now() - interval '1 day' AND changed_at < now() GROUP BY 1, 2");
    ASSERT_TRUE(plan.ok()) << plan.errorMessage();
    std::string text;
    for (int i = 0; i < plan.rows(); ++i) text += plan.text(i, 0) + "\n";
    // Only the index's name is looked for, so a plain index scan and a bitmap scan both pass.
    EXPECT_NE(text.find("marketing_versions_by_time"), std::string::npos) << text;
}

TEST_F(TeamStatistics, OfflineTheLocalJournalCountsAsTheMember) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    // Saved while the server is still there; the counts below can then come only from what was
    // also kept on this machine.
    ASSERT_EQ(customers().saveMarketingRecord(kNo + 4, "n", 1), 0);
    server.reset();  // the server is gone
    const std::int64_t today = chinaToday();
    MarketingStatistics s;
    // The count itself meets the dead connection. It still returns 0 with figures, and only
    // afterwards does the store report that it is offline.
    ASSERT_EQ(customers().countMarketing(today - 6, today, s), 0);
    EXPECT_FALSE(store.online());
    ASSERT_EQ(s.people, std::vector<std::string>{"alice"});
    EXPECT_EQ(s.callsOfPerson(0)[1], 1);
    EXPECT_EQ(customers().companiesCalled(today, today, 1, "alice"),
              std::vector<std::uint32_t>{kNo + 4});
    // The local data speaks for the member alone, so asking for a colleague gives an empty list
    // and no error.
    EXPECT_TRUE(customers().companiesCalled(today, today, 1, "bob").empty());
}

// Each kind of write is run in turn, and after each one both server tables are worked out afresh
// from the rows and compared.
TEST_F(TeamStatistics, TheTableOfCountsFollowsEveryWriteOfTheVersions) {
    auto alice = colleague("alice");
    auto bob = colleague("bob");
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    const std::string save =
        "SELECT save_marketing_version(gen_random_uuid(), 11000003, 4, '\\x6e', now(), 0)";
    const std::int64_t firstDay = dayNumberOf(2026, 11, 2);
    // `on` only borrows a connection that the test holds; `what` names the step in a failure
    // message.
    struct Step {
        const char* what;
        team::PgConnection* on;
        std::string sql;
    };
    // The order counts, as each step works on the rows the ones before it left. Moving times by
    // two minutes takes versions out of one day and into the next; deletes and changes of company
    // can remove a newest version, so that an older one has to take its place.
    const Step steps[] = {
        {"a member's save", alice.get(), save},
        {"a colleague's saves in one transaction", bob.get(),
         "BEGIN; " + save + "; " + save + "; COMMIT"},
        {"saves rolled back", bob.get(), "BEGIN; " + save + "; " + save + "; ROLLBACK"},
        {"an administrator's INSERT", &admin, versionsInsert(firstDay, 7)},
        {"times moved across midnight", &admin,
         "UPDATE marketing_versions SET changed_at = changed_at + interval '2 minutes' WHERE id "
         "% 3 = 0"},
        {"authors and statuses changed", &admin,
         "UPDATE marketing_versions SET author = 'dora', status = (status + 1) % 9 WHERE id % 5 "
         "= 0"},
        {"versions moved to other companies", &admin,
         "UPDATE marketing_versions SET record_no = record_no + 1 WHERE id % 11 = 0"},
        {"versions removed", &admin, "DELETE FROM marketing_versions WHERE id % 7 = 0"},
        {"a day emptied", &admin,
         "DELETE FROM marketing_versions WHERE changed_at < to_timestamp(" +
             std::to_string(team::chinaDayStart(firstDay - 10)) + ")"},
    };
    for (const Step& step : steps) {
        // Several statements at once: the simple query protocol.
        const team::PgResult r(PQexec(step.on->raw(), step.sql.c_str()));
        // PQexec returns the result of the last statement it ran and stops at the first error, so
        // a failure in the middle of a transaction shows here too.
        ASSERT_TRUE(r.ok()) << step.what << ": " << r.errorMessage();
        // Read once for both comparisons. After the rolled-back step the rows are as before, and
        // the two tables have to be so too.
        const std::vector<Row> rows = serverRows();
        EXPECT_EQ(countsTable(), walk(rows)) << step.what;
        EXPECT_EQ(newestTable(), newestOf(rows)) << step.what;
    }
    // The tables still hold plenty after the deletes, so the comparisons above were not made
    // between nearly empty maps.
    EXPECT_GT(countsTable().size(), 100u);

    // Ten versions before the copy, three more through it.
    ASSERT_TRUE(
        admin.copyIn("COPY marketing_versions (change_id, record_no, status, note, "
                     "changed_at, author) FROM STDIN",
                     "00000000-0000-4000-8000-000000000001\t11000001\t2\t\\\\x6e\t"
                     "2026-11-03 23:59:59+08\terin\n"
                     "00000000-0000-4000-8000-000000000002\t11000001\t2\t\\\\x6e\t"
                     "2026-11-04 00:00:00+08\terin\n"
                     "00000000-0000-4000-8000-000000000003\t11000002\t2\t\\\\x6e\t"
                     "2026-11-04 00:00:01+08\terin\n"));
    Tally counted = countsTable();
    EXPECT_EQ(counted, walk(serverRows())) << "a COPY";
    EXPECT_EQ(newestTable(), newestOf(serverRows())) << "a COPY";
    // The copied times lie around midnight in UTC+8: 23:59:59 counts for the 3rd, 00:00:00 and
    // 00:00:01 for the 4th, which gives 1 and 2. The extra parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_EQ((counted[{"erin", dayNumberOf(2026, 11, 3), 2}]), 1);
    EXPECT_EQ((counted[{"erin", dayNumberOf(2026, 11, 4), 2}]), 2);

    // PostgreSQL fires no DELETE triggers for TRUNCATE, so the server's tables need to be emptied
    // on their own account here.
    ASSERT_TRUE(admin.exec("TRUNCATE marketing_versions").ok());
    EXPECT_TRUE(countsTable().empty());
    EXPECT_TRUE(newestTable().empty());
}

TEST_F(TeamStatistics, TwoMembersSavingAtOnceAreBothCounted) {
    constexpr int kSaves = 150;
    // Both as bob: every save of the same status lands on the same count.
    auto saves = [this](int status) {
        // One connection for each thread, since a libpq connection must not be used by two threads
        // at once. The lambda reports failure by its return value and leaves the asserting to the
        // test's own thread.
        auto c = colleague("bob");
        // Ten companies in turn, the same ten in each thread, so the rows of newest versions are
        // fought over as well as the counts.
        for (int i = 0; i < kSaves; ++i)
            if (!c->exec("SELECT save_marketing_version(gen_random_uuid(), $1, $2, '\\x6e', "
                         "now(), 0)",
                         {team::PgParam::text(std::to_string(kNo + i % 10)),
                          team::PgParam::text(std::to_string(status))})
                     .ok())
                return false;
        return true;
    };
    // Each flag is written by one thread and read only after that thread has been joined, so no
    // lock is needed.
    bool firstSaved = false, secondSaved = false;
    std::thread first([&] { firstSaved = saves(1); });
    std::thread second([&] { secondSaved = saves(1); });
    // The third run is on the test's own thread, with another status, while the other two are
    // working.
    const bool thirdSaved = saves(2);
    first.join();
    second.join();
    // Asserted only after both joins: a return from the test with a thread still joinable would
    // end the whole program.
    ASSERT_TRUE(firstSaved && secondSaved && thirdSaved);
    const Tally counted = countsTable();
    EXPECT_EQ(counted, walk(serverRows()));
    long long calls = 0;
    for (const auto& [key, n] : counted) calls += n;
    // 450 in all. Comparing with the walk alone would not notice a save that reported success but
    // left no version behind.
    EXPECT_EQ(calls, 3 * kSaves);
    EXPECT_EQ(newestTable(), newestOf(serverRows()));
}

// An old database is built by hand, filled and upgraded; the upgrade has to work out both tables
// from rows written before they existed.
TEST_F(TeamStatistics, AnUpgradedTeamCountsTheVersionsItHeldBefore) {
    ASSERT_TRUE(server->admin("CREATE DATABASE old"));
    // A team as the releases before the table of counts left it, with versions in it.
    std::string script =
        "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
        "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT current_user);\n";
    // Migrations 1 to 5 are run and each is recorded, so team-init finds a database at version 5
    // and applies only what comes after.
    for (const team::Migration& m : team::teamMigrations())
        if (m.version < 6)
            script += std::string(m.sql) +
                      ";\nINSERT INTO zorvik_schema_versions (version) "
                      "VALUES (" +
                      std::to_string(m.version) + ");\n";
    const std::int64_t firstDay = dayNumberOf(2026, 11, 2);
    // Two different seeds give two different sets of 300 versions, the 600 checked below.
    script += versionsInsert(firstDay, 11) + ";\n" + versionsInsert(firstDay, 12);
    ASSERT_TRUE(server->admin(script, "old"));
    // Read before the upgrade, so the new tables are compared with what the old team really held.
    const std::vector<Row> rows = serverRows("old");
    ASSERT_EQ(rows.size(), 600u);

    std::string report;
    ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin", "old"), "", report), 0)
        << report;
    EXPECT_EQ(countsTable("old"), walk(rows));
    EXPECT_EQ(newestTable("old"), newestOf(rows));

    // A member counts them as the rows say, and what she saves now is counted too.
    team::PgConnection bob;
    ASSERT_TRUE(bob.connect(server->socketConninfo("bob", "old"))) << bob.error();
    ASSERT_TRUE(bob.exec("SELECT save_marketing_version(gen_random_uuid(), 11000001, 3, "
                         "'\\x6e', now(), 0)")
                    .ok());
    const std::int64_t lastDay = firstDay + 9;
    MarketingStatistics s;
    ASSERT_EQ(team::countTeamMarketing(bob, firstDay, lastDay, {}, s), 0);
    Tally want, got;
    for (const Row& r : rows) {
        const std::int64_t day = chinaDayOf(r.epoch);
        // Both ends count, ten days in all, and status 99 is left out as the program does; the
        // server's table of counts, by contrast, keeps it.
        if (day >= firstDay && day <= lastDay && r.status <= 8) ++want[{r.author, day, r.status}];
    }
    // The people are taken by name from the result, so this does not depend on their order or
    // number.
    for (std::size_t p = 0; p < s.people.size(); ++p)
        for (int d = 0; d < s.dayCount; ++d)
            for (int st = 0; st < 9; ++st)
                if (const int n = s.callsByPerson[p][static_cast<std::size_t>(d)][st]; n != 0)
                    got[{s.people[p], s.firstDay + d, st}] = n;
    EXPECT_EQ(got, want);
    // Makes sure that the ten days held enough different entries for the comparison to mean
    // something.
    ASSERT_GT(want.size(), 20u);
    // The rows are read again, so bob's save after the upgrade is in both sides of this comparison
    // and the next.
    EXPECT_EQ(countsTable("old"), walk(serverRows("old")));
    EXPECT_EQ(newestTable("old"), newestOf(serverRows("old")));
}

}  // namespace
}  // namespace zorvik::testing
