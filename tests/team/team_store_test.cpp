// The team store against a real PostgreSQL server: the schema and its constraints, the
// category operations and marketing records through the store, colleagues' changes and
// conflicts, joining (refused login, another company database), offline and back.
#include <sys/stat.h>

#include <fstream>

#include "platform/paths.h"
#include "team/change_queue.h"
#include "team/team_config.h"
#include "team/team_init.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::PgConnection;
using team::PgParam;
using team::PgResult;

constexpr std::uint32_t kNo = 11000001;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Files `recordNo` into `category` as a colleague's program would.
std::string colleagueFiles(PgConnection& c, const std::string& category, std::uint32_t recordNo) {
    const PgResult r = c.exec(
        "SELECT apply_category_change(gen_random_uuid(), 'file', $1, ARRAY[$2::bigint], "
        "ARRAY[0::bigint], "
        "ARRAY[0], ARRAY[1])",
        {PgParam::bytes(category), PgParam::text(std::to_string(recordNo))});
    return r.ok() ? r.text(0, 0) : r.errorMessage();
}

using TeamInit = TeamFixture;

TEST_F(TeamInit, MigratesOnceAndTheDatabaseKeepsItsConstraints) {
    std::string report;
    ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), ".", report), 0)
        << report;
    EXPECT_NE(report.find("0 migrations applied"), std::string::npos) << report;
    EXPECT_NE(report.find("already recorded"), std::string::npos) << report;
    EXPECT_EQ(count("SELECT max(version) FROM zorvik_schema_versions"),
              static_cast<long long>(team::teamMigrations().size()));
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 5);

    // Statements the constraints must refuse, each on its own.
    const char* refused[] = {
        "INSERT INTO categories (name) VALUES ('\\xd6d8d2aabfcdbba7')",  // a default name again
        "INSERT INTO categories (name) VALUES ('')",
        "INSERT INTO categories (name) VALUES ('\\x61006263')",  // a NUL inside
        "INSERT INTO category_entries (category_id, record_no, file_offset, file_no, live_flag) "
        "VALUES (999999, 11000001, 0, 0, 1)",  // no such category
        "INSERT INTO category_entries (category_id, record_no, file_offset, file_no, live_flag) "
        "SELECT min(id), 11000001, 0, 0, 1 FROM categories UNION ALL SELECT min(id), 11000001, "
        "6176, 0, 1 "
        "FROM categories",  // the same company twice in one category
        "INSERT INTO company_database (record_total, database_name, locator_checksum) VALUES (1, "
        "'x', 'y')",
    };
    for (const char* sql : refused) EXPECT_FALSE(server->admin(sql, "team")) << sql;
    // A member may not touch the company database's identity.
    auto bob = colleague();
    EXPECT_FALSE(bob->exec("DELETE FROM company_database").ok());
}

TEST_F(TeamInit, RefusesAPasswordAndADifferentCompanyDatabase) {
    std::string report;
    EXPECT_EQ(
        team::initTeamDatabase(server->socketConninfo("zorvik_admin") + " password=x", ".", report),
        2);
    ScopedTempDir other;
    writeNumberedDatabase(kTeamRecords + 1, 1);
    EXPECT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), ".", report), 1);
    EXPECT_NE(report.find("different company database"), std::string::npos) << report;
}

using TeamStoreTest = TeamFixture;

TEST_F(TeamStoreTest, CategoryOperationsReachTheTeamAndTheLocalCopy) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    const std::string name = gbk("团队客户");
    ASSERT_EQ(addCategory(userData, customers(), name, platform::messages()), 0);
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kNo + 3), name, platform::messages()),
              0);
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kNo + 1), name, platform::messages()),
              0);
    EXPECT_EQ(classifyRecord(userData, customers(), locatorOf(kNo + 3), name, platform::messages()),
              1);  // refused locally, as always
    ASSERT_EQ(removeFromCategory(db, userData, customers(), currentCategory, locatorOf(kNo + 3),
                                 name, platform::fields()),
              0);

    EXPECT_EQ(count("SELECT count(*) FROM categories"), 6);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries"), 1);
    EXPECT_EQ(count("SELECT record_no FROM category_entries"), kNo + 1);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries WHERE filed_by = 'alice'"), 1);
    // The local files hold the same, so the program works on them when offline.
    userData = UserDataFile();
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    ASSERT_NE(userData.findCategory(name), nullptr);
    ASSERT_EQ(userData.findCategory(name)->entries.size(), 1u);
    EXPECT_EQ(userData.findCategory(name)->entries[0].recordNo, kNo + 1);

    ASSERT_EQ(
        deleteCategory(db, userData, customers(), name, platform::messages(), platform::fields()),
        0);
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries"), 0);
}

TEST_F(TeamStoreTest, ConflictsWithAColleague) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    auto bob = colleague();
    const std::string important = gbk("重要客户");

    // Both file the same company: one entry.
    ASSERT_EQ(colleagueFiles(*bob, important, kNo + 7), "done");
    ASSERT_EQ(
        classifyRecord(userData, customers(), locatorOf(kNo + 7), important, platform::messages()),
        0);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries WHERE record_no = 11000008"), 1);

    // Filing into a category a colleague deleted: refused with a message, gone locally too.
    const std::string doomed = gbk("竞争对手");
    ASSERT_TRUE(bob->exec("SELECT apply_category_change(gen_random_uuid(), 'delete', $1, '{}', "
                          "'{}', '{}', '{}')",
                          {PgParam::bytes(doomed)})
                    .ok());
    ASSERT_NE(userData.findCategory(doomed), nullptr);  // not yet seen
    platform::recordingMessages().clear();
    EXPECT_EQ(
        classifyRecord(userData, customers(), locatorOf(kNo + 2), doomed, platform::messages()),
        -1);
    EXPECT_EQ(platform::recordingMessages().lastMessage(), team::categoryGoneText(doomed));
    EXPECT_EQ(userData.findCategory(doomed), nullptr);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries WHERE record_no = 11000003"), 0);

    // Removing from a category a colleague deleted: nothing to remove, nothing broken.
    const std::string blacklist = gbk("黑名单");
    ASSERT_EQ(
        classifyRecord(userData, customers(), locatorOf(kNo + 8), blacklist, platform::messages()),
        0);
    ASSERT_TRUE(bob->exec("SELECT apply_category_change(gen_random_uuid(), 'delete', $1, '{}', "
                          "'{}', '{}', '{}')",
                          {PgParam::bytes(blacklist)})
                    .ok());
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory, locatorOf(kNo + 8),
                                 blacklist, platform::fields()),
              -1);
    EXPECT_EQ(userData.findCategory(blacklist), nullptr);
    // Adding a name a colleague has just added: it is there once.
    const std::string both = gbk("同名类别");
    ASSERT_TRUE(
        bob->exec(
               "SELECT apply_category_change(gen_random_uuid(), 'add', $1, '{}', '{}', '{}', '{}')",
               {PgParam::bytes(both)})
            .ok());
    EXPECT_EQ(addCategory(userData, customers(), both, platform::messages()), 0);
    EXPECT_NE(userData.findCategory(both), nullptr);
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE name = '\\xcdacc3fbc0e0b1f0'"), 1);

    // Two notes of the same company: both kept, the newest shown, the second saver told.
    MarketingRecord shown;
    EXPECT_FALSE(store.loadMarketingRecord(kNo + 5, shown));
    const PgResult r = bob->exec(
        "SELECT came_second FROM save_marketing_version(gen_random_uuid(), 11000006, 1, $1, now() "
        "- interval '1 s', 0)",
        {PgParam::bytes(gbk("鲍勃的记录"))});
    ASSERT_TRUE(r.ok()) << r.errorMessage();
    EXPECT_EQ(r.text(0, 0), "f");
    platform::recordingMessages().clear();
    ASSERT_EQ(store.saveMarketingRecord(kNo + 5, gbk("爱丽丝的记录"), 6), 0);
    EXPECT_EQ(store.takeNotices().size(), 1u);  // told, after the save
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    ASSERT_TRUE(store.loadMarketingRecord(kNo + 5, shown));
    EXPECT_EQ(shown.note, gbk("爱丽丝的记录"));
    EXPECT_EQ(shown.header.status, 6);
    const auto history = store.loadMarketingHistory(kNo + 5);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].author, "alice");
    EXPECT_EQ(history[1].author, "bob");
    EXPECT_EQ(history[1].note, gbk("鲍勃的记录"));
    // Saving again after seeing the newest tells nothing.
    platform::recordingMessages().clear();
    ASSERT_EQ(store.saveMarketingRecord(kNo + 5, gbk("再次"), 1), 0);
    EXPECT_TRUE(store.takeNotices().empty());
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
}

TEST_F(TeamStoreTest, AColleaguesChangeArrivesByNotification) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    store.poll();
    auto bob = colleague();
    ASSERT_TRUE(
        bob->exec(
               "SELECT apply_category_change(gen_random_uuid(), 'add', $1, '{}', '{}', '{}', '{}')",
               {PgParam::bytes(gbk("鲍勃的类别"))})
            .ok());
    ASSERT_EQ(colleagueFiles(*bob, gbk("鲍勃的类别"), kNo + 9), "done");
    const auto seen = [&] {
        const CustomerCategory* c = userData.findCategory(gbk("鲍勃的类别"));
        return c != nullptr && c->entries.size() == 1 && c->entries[0].recordNo == kNo + 9;
    };
    EXPECT_TRUE(pollUntil(store, seen, std::chrono::milliseconds(10000)));
}

TEST_F(TeamStoreTest, AColleaguesNewerNoteOfAShownCompanyIsReported) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    MarketingRecord shown;
    EXPECT_FALSE(store.loadMarketingRecord(kNo + 2, shown));               // shown: no record yet
    ASSERT_EQ(store.saveMarketingRecord(kNo + 6, gbk("爱丽丝的"), 1), 0);  // shown: her own
    // Her save may still wait in the queue when the call returns: his versions must come
    // after hers on the server for them to be news.
    ASSERT_TRUE(pollUntil(
        store, [&] { return store.queuedChanges() == 0; }, std::chrono::milliseconds(10000)));
    store.poll();
    EXPECT_TRUE(store.takeChangedRecords().empty());  // her own save is not news
    auto bob = colleague();
    for (const std::uint32_t no : {kNo + 2, kNo + 6, kNo + 20}) {  // 20: never shown here
        const PgResult r = bob->exec(
            "SELECT version_id FROM save_marketing_version(gen_random_uuid(), $1, 2, $2, now(), 0)",
            {PgParam::text(std::to_string(no)), PgParam::bytes(gbk("鲍勃的新记录"))});
        ASSERT_TRUE(r.ok()) << r.errorMessage();
    }
    std::vector<std::uint32_t> reported;
    EXPECT_TRUE(pollUntil(
        store,
        [&] {
            for (const std::uint32_t no : store.takeChangedRecords()) reported.push_back(no);
            return reported.size() >= 2;
        },
        std::chrono::milliseconds(10000)));
    EXPECT_EQ(reported, (std::vector<std::uint32_t>{kNo + 2, kNo + 6}));
    // Shown again, it is no longer news; her next save is told it came second only when
    // she had not seen the newer one.
    ASSERT_TRUE(store.loadMarketingRecord(kNo + 2, shown));
    EXPECT_EQ(shown.note, gbk("鲍勃的新记录"));
    // The store tells it through its notices, which the shell shows after the save: no box
    // opens in the middle of one.
    platform::recordingMessages().clear();
    ASSERT_EQ(store.saveMarketingRecord(kNo + 2, gbk("看过了"), 3), 0);
    EXPECT_TRUE(store.takeNotices().empty());
    ASSERT_EQ(store.saveMarketingRecord(kNo + 6, gbk("没看过"), 3), 0);
    EXPECT_EQ(store.takeNotices().size(), 1u);
    EXPECT_TRUE(store.takeNotices().empty());  // taken once
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
}

TEST_F(TeamStoreTest, OfflineChangesWaitInTheQueueAndAreSentOnce) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    ASSERT_TRUE(server->stop());
    const std::string name = gbk("离线类别");
    ASSERT_EQ(addCategory(userData, customers(), name, platform::messages()),
              0);  // the store finds out here
    EXPECT_FALSE(store.online());
    EXPECT_EQ(platform::recordingFields().text(platform::Field::statusLine), team::offlineText());
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kNo + 4), name, platform::messages()),
              0);
    ASSERT_EQ(store.saveMarketingRecord(kNo + 4, gbk("离线时写的"), 1), 0);
    MarketingRecord local;
    ASSERT_TRUE(store.loadMarketingRecord(kNo + 4, local));  // from the local files
    EXPECT_EQ(local.note, gbk("离线时写的"));
    EXPECT_EQ(store.queuedChanges(), 3u);
    EXPECT_TRUE(fileExists("user/team-queue.log"));

    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(pollUntil(
        store, [&] { return store.online(); }, std::chrono::milliseconds(8000)));
    EXPECT_FALSE(fileExists("user/team-queue.log"));
    EXPECT_EQ(platform::recordingFields().text(platform::Field::statusLine), team::onlineText());
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE name = '\\xc0ebcfdfc0e0b1f0'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries WHERE record_no = 11000005"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE record_no = 11000005 AND author "
                    "= 'alice'"),
              1);

    // The same queue sent again (a crash after sending, before the file was removed)
    // changes nothing.
    team::ChangeQueue queue("user/team-queue.log");
    team::TeamChange again;
    again.id = team::newChangeId();
    again.kind = team::ChangeKind::note;
    again.recordNo = kNo + 4;
    again.note = "x";
    again.changedAt = team::utcTimestamp();
    ASSERT_TRUE(queue.append(again));
    ASSERT_TRUE(queue.append(again));
    ASSERT_TRUE(server->stop());
    store.poll();
    EXPECT_EQ(store.saveMarketingRecord(kNo + 4, "y", 0), 0);  // goes offline, queued
    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(pollUntil(
        store, [&] { return store.online(); }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE record_no = 11000005"), 3);
}

TEST_F(TeamStoreTest, ServerKilledInTheMiddleOfSavesLosesNothingAndDoublesNothing) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    constexpr int kSaves = 300;
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        server->kill();
    });
    int failed = 0;
    for (int i = 0; i < kSaves; ++i)
        if (store.saveMarketingRecord(kNo + static_cast<std::uint32_t>(i % 50),
                                      "note " + std::to_string(i), 1) != 0)
            ++failed;
    killer.join();
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(store.online());
    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(pollUntil(
        store, [&] { return store.online(); }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions"), kSaves);
    EXPECT_EQ(count("SELECT count(DISTINCT note) FROM marketing_versions"), kSaves);
    EXPECT_FALSE(fileExists("user/team-queue.log"));
}

using TeamJoin = TeamFixture;

TEST_F(TeamJoin, JoinsBringingTheLocalDataAndKeepsNoPassword) {
    const std::string mine = gbk("我的类别");
    ASSERT_EQ(addCategory(userData, customers(), mine, platform::messages()), 0);
    ASSERT_EQ(
        classifyRecord(userData, customers(), locatorOf(kNo + 10), mine, platform::messages()), 0);
    ASSERT_EQ(marketing.save(kNo + 10, gbk("旧记录"), 1), 0);
    ASSERT_EQ(marketing.save(kNo + 10, gbk("新记录"), 2), 0);

    platform::recordingMessages().queueAnswer(true);
    ASSERT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("alice"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::joined);
    ASSERT_NE(team::activeTeamStore(stores), nullptr);
    EXPECT_TRUE(team::activeTeamStore(stores)->online());
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE name = '\\xced2b5c4c0e0b1f0'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries WHERE record_no = 11000011"), 1);
    MarketingRecord shown;
    ASSERT_TRUE(customers().loadMarketingRecord(kNo + 10, shown));
    EXPECT_EQ(shown.note, gbk("新记录"));
    EXPECT_EQ(customers().loadMarketingHistory(kNo + 10).size(), 2u);
    const auto kept = team::readTeamConninfo("user/team.conninfo");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, server->socketConninfo("alice"));

    // Joining again brings nothing twice.
    stores.install(nullptr);
    platform::recordingMessages().queueAnswer(true);
    ASSERT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("alice"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::joined);
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries"), 1);

    // The next start finds the team by itself.
    stores.install(nullptr);
    ASSERT_TRUE(team::startTeamIfConfigured(
        userData, marketing, callbacks, stores, platform::currentDirectory(), platform::messages(),
        platform::fields()));  // returns at once; connects in the background
    EXPECT_TRUE(pollUntil(
        *team::activeTeamStore(stores), [this] { return team::activeTeamStore(stores)->online(); },
        std::chrono::milliseconds(8000)));
}

TEST_F(TeamJoin, RefusesWhatItMustRefuse) {
    // A passfile with alice's right password and a wrong one for bob.
    const std::string passfile = dir.path() + "/pgpass";
    {
        std::ofstream f(passfile);
        f << "127.0.0.1:" << server->port() << ":team:alice:alice-pw\n"
          << "127.0.0.1:" << server->port() << ":team:bob:wrong\n";
    }
    ::chmod(passfile.c_str(), 0600);
    struct Case {
        std::string text;
        team::JoinResult expected;
    };
    const Case cases[] = {
        {"  ", team::JoinResult::empty},
        {"host=127.0.0.1 port=1 user=alice password=secret", team::JoinResult::passwordGiven},
        {"postgresql://alice:secret@127.0.0.1/team", team::JoinResult::passwordGiven},
        {"host='unterminated", team::JoinResult::unparsable},
        {server->tcpConninfo("bob", passfile), team::JoinResult::cannotConnect},  // refused login
        {server->tcpConninfo("mallory", passfile),
         team::JoinResult::cannotConnect},  // no such role
        {server->socketConninfo("alice", "postgres"), team::JoinResult::notInitialised},
    };
    for (const Case& c : cases) {
        platform::recordingMessages().clear();
        EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                        platform::currentDirectory(), c.text,
                                        platform::recordingMessages(), platform::fields()),
                  c.expected)
            << c.text;
        EXPECT_EQ(platform::recordingMessages().messages().size(), 1u) << c.text;
        EXPECT_FALSE(fileExists("user/team.conninfo")) << c.text;
        EXPECT_EQ(team::activeTeamStore(stores), nullptr);
    }
    // Joining itself shows nothing: it returns the message and asks only once every check
    // passed.
    int asked = 0;
    const team::YesNoQuestion ask = [&asked](const std::string&, const std::string&) {
        ++asked;
        return false;
    };
    platform::recordingMessages().clear();
    const team::JoinOutcome blank =
        team::joinTeam(userData, marketing, callbacks, stores, platform::currentDirectory(), "  ",
                       ask, platform::messages(), platform::fields());
    EXPECT_EQ(blank.result, team::JoinResult::empty);
    EXPECT_EQ(blank.message, gbk("请输入团队数据库的连接字符串或服务名称。"));
    const team::JoinOutcome refused = team::joinTeam(
        userData, marketing, callbacks, stores, platform::currentDirectory(),
        server->tcpConninfo("bob", passfile), ask, platform::messages(), platform::fields());
    EXPECT_EQ(refused.result, team::JoinResult::cannotConnect);
    EXPECT_EQ(refused.message.rfind(gbk("无法连接团队数据库：\n"), 0), 0u);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    // The right password from the passfile lets alice in over TCP.
    platform::recordingMessages().queueAnswer(false);
    EXPECT_EQ(
        team::joinTeamCommand(userData, marketing, callbacks, stores, platform::currentDirectory(),
                              server->tcpConninfo("alice", passfile), platform::recordingMessages(),
                              platform::fields()),
        team::JoinResult::joined);
}

TEST_F(TeamJoin, RefusesADifferentCompanyDatabase) {
    ScopedTempDir other;
    writeNumberedDatabase(kTeamRecords, 2);  // same total, other locators
    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("alice"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::differentDatabase);
    EXPECT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_FALSE(fileExists("user/team.conninfo"));
}

}  // namespace
}  // namespace zorvik::testing
