// Call-backs with a team: set and cleared through the store by two members, a colleague's
// change arriving by notification, offline and back (each queued change applied once by its
// id), and team-init upgrading a database of the first schema version.
#include <sys/stat.h>

#include "crm/callback_commands.h"
#include "crm/callback_store.h"
#include "crm/china_time.h"
#include "platform/paths.h"
#include "team/change_queue.h"
#include "team/team_init.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::PgParam;

constexpr std::uint32_t kNo = 11000001;

CallbackTime dayAt(std::int64_t day, int hour, int minute) {
    CallbackTime t;
    civilDateOf(day, t.year, t.month, t.day);
    t.hour = hour;
    t.minute = minute;
    return t;
}

class TeamCallbacks : public TeamFixture {
  protected:
    void SetUp() override {
        TeamFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    }
    void TearDown() override {
        TeamFixture::TearDown();
        callbacks.close();
    }
    // A second member's store, not installed (its calls go straight to it).
    std::unique_ptr<team::TeamStore> member(const std::string& role) {
        auto id = readDatabaseIdentity(".");
        EXPECT_TRUE(id.has_value());
        auto store = std::make_unique<team::TeamStore>(
            server->socketConninfo(role), platform::pathUnderCurrent("/user"), *id, userData,
            marketing, callbacks, platform::messages(), platform::fields());
        EXPECT_TRUE(store->start()) << store->lastError();
        return store;
    }
    bool localCopyHas(std::uint32_t recordNo, const CallbackTime& due) const {
        CallbackTime t;
        return callbacks.load(recordNo, t) && t == due;
    }
};

TEST_F(TeamCallbacks, SetAndClearedByTwoMembersThroughTheStore) {
    team::TeamStore& alice = joinAs("alice");
    ASSERT_TRUE(alice.online()) << alice.lastError();
    auto bob = member("bob");
    const std::int64_t today = chinaToday();
    const CallbackTime due = dayAt(today + 2, 14, 30);

    // Alice saves a note with a call-back: the team has it (set by her), bob reads it.
    ASSERT_EQ(saveMarketingAndCallback(customers(), kNo + 1, gbk("约好后天下午"), 2, true, due),
              MarketingSaveOutcome::saved);
    EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM callbacks WHERE set_by = 'alice' AND due = "
                    "'" +
                    callbackTimeText(due) + "'"),
              1);
    CallbackTime seen;
    ASSERT_TRUE(bob->loadCallback(kNo + 1, seen));
    EXPECT_EQ(seen, due);
    EXPECT_TRUE(localCopyHas(kNo + 1, due));

    // Bob moves it to yesterday and sets two more; alice's due list is the team's.
    const CallbackTime overdue = dayAt(today - 1, 9, 0);
    ASSERT_EQ(bob->saveCallback(kNo + 1, overdue), 0);
    ASSERT_EQ(bob->saveCallback(kNo + 7, dayAt(today, 8, 15)), 0);
    ASSERT_EQ(bob->saveCallback(kNo + 3, dayAt(today + 1, 8, 0)), 0);  // tomorrow: not due
    EXPECT_EQ(count("SELECT count(*) FROM callbacks WHERE set_by = 'bob'"), 3);
    const std::vector<DueCallback> dueList = dueCallbacksToday(db, customers());
    ASSERT_EQ(dueList.size(), 2u);
    EXPECT_EQ(dueList[0].recordNo, kNo + 1);
    EXPECT_EQ(dueList[0].due, overdue);
    EXPECT_EQ(dueList[1].recordNo, kNo + 7);
    ASSERT_TRUE(customers().loadCallback(kNo + 1, seen));
    EXPECT_EQ(seen, overdue);

    // Alice clears it with her next save; bob no longer finds it.
    ASSERT_EQ(saveMarketingAndCallback(customers(), kNo + 1, gbk("已回访"), 3, false, {}),
              MarketingSaveOutcome::saved);
    EXPECT_FALSE(bob->loadCallback(kNo + 1, seen));
    EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 2);
    // Records the database does not hold are refused, as locally.
    EXPECT_EQ(alice.saveCallback(kNo + kTeamRecords, due), -1);
}

TEST_F(TeamCallbacks, AColleaguesChangeArrivesByNotificationIntoTheLocalCopy) {
    team::TeamStore& alice = joinAs("alice");
    ASSERT_TRUE(alice.online());
    alice.poll();
    auto bob = colleague();
    const CallbackTime due = dayAt(chinaToday(), 16, 45);
    ASSERT_TRUE(
        bob->exec("SELECT apply_callback_change(gen_random_uuid(), $1, $2::timestamp)",
                  {PgParam::text(std::to_string(kNo + 9)), PgParam::text(callbackTimeText(due))})
            .ok());
    bool told = false;
    EXPECT_TRUE(pollUntil(
        alice, [&] { return localCopyHas(kNo + 9, due); }, std::chrono::milliseconds(10000)));
    ASSERT_TRUE(bob->exec("SELECT apply_callback_change(gen_random_uuid(), $1, NULL)",
                          {PgParam::text(std::to_string(kNo + 9))})
                    .ok());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
    CallbackTime t;
    while (std::chrono::steady_clock::now() < end && callbacks.load(kNo + 9, t)) {
        told |= alice.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(callbacks.load(kNo + 9, t));
    EXPECT_TRUE(told);  // the shell refills what it shows
}

TEST_F(TeamCallbacks, OfflineChangesAreQueuedAndEachAppliedOnce) {
    team::TeamStore& alice = joinAs("alice");
    ASSERT_TRUE(alice.online());
    const std::int64_t today = chinaToday();
    ASSERT_TRUE(server->stop());
    const CallbackTime overdue = dayAt(today - 3, 10, 0);
    ASSERT_EQ(customers().saveCallback(kNo + 3, overdue), 0);  // the store finds out here
    EXPECT_FALSE(alice.online());
    ASSERT_EQ(customers().saveCallback(kNo + 4, dayAt(today, 11, 0)), 0);
    ASSERT_EQ(customers().clearCallback(kNo + 4), 0);
    EXPECT_EQ(alice.queuedChanges(), 3u);
    // Offline the due list and the dialog read the local copy.
    const std::vector<DueCallback> dueList = dueCallbacksToday(db, customers());
    ASSERT_EQ(dueList.size(), 1u);
    EXPECT_EQ(dueList[0].recordNo, kNo + 3);
    CallbackTime t;
    EXPECT_FALSE(customers().loadCallback(kNo + 4, t));

    // A set sent again after its clear (a queue sent twice) must not come back.
    team::ChangeQueue queue("user/team-queue.log");
    team::TeamChange set;
    set.id = team::newChangeId();
    set.kind = team::ChangeKind::callback;
    set.recordNo = kNo + 6;
    set.note = callbackTimeText(dayAt(today, 12, 0));
    team::TeamChange clear = set;
    clear.id = team::newChangeId();
    clear.note.clear();
    ASSERT_TRUE(queue.append(set));
    ASSERT_TRUE(queue.append(clear));
    ASSERT_TRUE(queue.append(set));

    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(pollUntil(
        alice, [&] { return alice.online(); }, std::chrono::milliseconds(8000)));
    struct stat st {};
    EXPECT_NE(::stat("user/team-queue.log", &st), 0);
    EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 1);
    EXPECT_EQ(count("SELECT record_no FROM callbacks WHERE set_by = 'alice' AND due = '" +
                    callbackTimeText(overdue) + "'"),
              kNo + 3);
    EXPECT_EQ(count("SELECT count(*) FROM applied_changes"), 5);
    // Online again, the local copy is the team's.
    EXPECT_TRUE(localCopyHas(kNo + 3, overdue));
    EXPECT_EQ(callbacks.all().size(), 1u);
}

TEST_F(TeamCallbacks, JoiningBringsTheLocalCallbacksOnce) {
    const CallbackTime mine = dayAt(chinaToday() + 1, 10, 30);
    ASSERT_EQ(callbacks.save(kNo + 12, mine), 0);
    ASSERT_EQ(callbacks.save(kNo + 13, dayAt(chinaToday() - 1, 9, 0)), 0);
    auto bob = colleague();
    ASSERT_TRUE(
        bob->exec("SELECT apply_callback_change(gen_random_uuid(), 11000030, now()::timestamp)")
            .ok());
    for (int round = 0; round < 2; ++round) {
        platform::recordingMessages().queueAnswer(true);
        ASSERT_EQ(
            team::joinTeamCommand(userData, marketing, callbacks, stores,
                                  platform::currentDirectory(), server->socketConninfo("alice"),
                                  platform::recordingMessages(), platform::fields()),
            team::JoinResult::joined);
        EXPECT_EQ(count("SELECT count(*) FROM callbacks WHERE set_by = 'alice'"), 2) << round;
        EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 3) << round;
        // The local copy now holds the team's, the colleague's included.
        EXPECT_TRUE(localCopyHas(kNo + 12, mine));
        EXPECT_EQ(callbacks.all().size(), 3u);
        stores.install(nullptr);
    }
    // Cleared in the team after the first join, a second join does not bring it back.
    ASSERT_TRUE(bob->exec("SELECT apply_callback_change(gen_random_uuid(), $1, NULL)",
                          {PgParam::text(std::to_string(kNo + 12))})
                    .ok());
    platform::recordingMessages().queueAnswer(true);
    ASSERT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("alice"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::joined);
    EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 2);
    CallbackTime t;
    EXPECT_FALSE(callbacks.load(kNo + 12, t));
}

TEST_F(TeamCallbacks, TeamInitUpgradesADatabaseOfVersionOne) {
    ASSERT_TRUE(server->admin("CREATE DATABASE old"));
    ASSERT_GE(team::teamMigrations().size(), 2u);
    ASSERT_EQ(team::teamMigrations()[0].version, 1);
    // A database as the first release left it, with a note in it.
    ASSERT_TRUE(server->admin(
        "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
        "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT current_user); " +
            std::string(team::teamMigrations()[0].sql) +
            "; INSERT INTO zorvik_schema_versions (version) VALUES (1); "
            "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at) "
            "VALUES (gen_random_uuid(), 11000002, 1, '\\x6f6c64', now());",
        "old"));
    const std::string old = server->socketConninfo("zorvik_admin", "old");
    std::string report;
    ASSERT_EQ(team::initTeamDatabase(old, "", report), 0) << report;
    const int known = team::knownTeamSchemaVersion();
    EXPECT_NE(report.find("schema at version " + std::to_string(known) + " (" +
                          std::to_string(known - 1) + " migrations applied)"),
              std::string::npos)
        << report;
    team::PgConnection c;
    ASSERT_TRUE(c.connect(old)) << c.error();
    EXPECT_EQ(team::teamSchemaVersion(c), known);
    const team::PgResult kept = c.exec("SELECT count(*) FROM marketing_versions");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.number(0, 0), 1);
    const team::PgResult set =
        c.exec("SELECT apply_callback_change(gen_random_uuid(), 11000002, '2027-01-05 09:30')");
    ASSERT_TRUE(set.ok()) << set.errorMessage();
    EXPECT_EQ(set.text(0, 0), "done");
    // Again: nothing to apply.
    ASSERT_EQ(team::initTeamDatabase(old, "", report), 0) << report;
    EXPECT_NE(report.find("(0 migrations applied)"), std::string::npos) << report;
}

}  // namespace
}  // namespace zorvik::testing
