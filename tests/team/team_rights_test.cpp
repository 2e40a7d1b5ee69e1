// What the server decides and a member cannot: the tables are written only through the
// change functions, the author is the login role and the time the server's clock whatever
// the client says, the newest version is the newest by the server's clock; a role outside
// the group is told so; a schema newer than the program knows is refused by team-init,
// by joining and by a member already joined.
#include <sys/stat.h>

#include <fstream>

#include "platform/paths.h"
#include "team/team_init.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::PgConnection;
using team::PgParam;
using team::PgResult;

// Some SQL strings below spell the same number out as a literal, so a change here has to be made
// there too.
constexpr std::uint32_t kNo = 11000001;

using TeamRights = TeamFixture;

// Three change functions first fill the tables, then each direct write is tried on bob's own
// connection, and at the end the row counts are compared with what the three calls alone would
// leave.
TEST_F(TeamRights, AMemberCannotWriteAnyTableDirectly) {
    auto bob = colleague();
    // Something in every table first, so that UPDATE and DELETE have rows to hit.
    ASSERT_TRUE(bob->exec("SELECT save_marketing_version(gen_random_uuid(), $1, 1, '\\x61', now(), "
                          "0)",
                          {PgParam::text(std::to_string(kNo))})
                    .ok());
    // This call and the category call below each leave a row in applied_changes; the save above
    // leaves none there, which is why the count at the end is 2 and not 3.
    ASSERT_TRUE(bob->exec("SELECT apply_callback_change(gen_random_uuid(), $1, '2027-01-05 09:30')",
                          {PgParam::text(std::to_string(kNo))})
                    .ok());
    const PgResult filed = bob->exec(
        "SELECT apply_category_change(gen_random_uuid(), 'file', '\\xd6d8d2aabfcdbba7', "
        "ARRAY[$1::bigint], ARRAY[0::bigint], ARRAY[0], ARRAY[1])",
        {PgParam::text(std::to_string(kNo))});
    ASSERT_TRUE(filed.ok()) << filed.errorMessage();
    // The function reports its outcome as a value, so a query that ran without error is not
    // enough: the text has to be "done" for the category entry to exist.
    ASSERT_EQ(filed.text(0, 0), "done");

    // Besides plain writes the list tries TRUNCATE, which has a privilege of its own in
    // PostgreSQL, the id sequences, and creating a table, which needs a right on the schema. A new
    // table or sequence of the team schema needs its own lines here.
    const char* refused[] = {
        "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at, author) "
        "VALUES (gen_random_uuid(), 11000001, 1, '\\x61', now() + interval '10 years', 'zhang')",
        "UPDATE marketing_versions SET author = 'zhang'",
        "DELETE FROM marketing_versions",
        "INSERT INTO categories (name) VALUES ('\\x61')",
        "UPDATE categories SET name = '\\x62' WHERE name = '\\xd6d8d2aabfcdbba7'",
        "DELETE FROM categories",
        "INSERT INTO category_entries (category_id, record_no, file_offset, file_no, live_flag) "
        "SELECT min(id), 11000002, 0, 0, 1 FROM categories",
        "UPDATE category_entries SET filed_by = 'zhang'",
        "DELETE FROM category_entries",
        "INSERT INTO applied_changes (change_id) VALUES (gen_random_uuid())",
        "DELETE FROM applied_changes",
        "UPDATE applied_changes SET author = 'zhang'",
        "INSERT INTO callbacks (record_no, due) VALUES (11000003, '2027-01-01 10:00')",
        "UPDATE callbacks SET set_by = 'zhang'",
        "DELETE FROM callbacks",
        "UPDATE company_database SET record_total = 1",
        "DELETE FROM company_database",
        "INSERT INTO zorvik_schema_versions (version) VALUES (99)",
        "DELETE FROM zorvik_schema_versions",
        "TRUNCATE marketing_versions",
        "INSERT INTO marketing_day_counts (day, author, status, versions) VALUES (20000, "
        "'zhang', 1, 5)",
        "UPDATE marketing_day_counts SET versions = versions + 1",
        "DELETE FROM marketing_day_counts",
        "TRUNCATE marketing_day_counts",
        "INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author) "
        "VALUES (11000009, 1, now(), 1, 'zhang')",
        "UPDATE marketing_newest SET author = 'zhang'",
        "DELETE FROM marketing_newest",
        "SELECT nextval('marketing_versions_id_seq')",
        "SELECT setval('categories_id_seq', 1)",
        "CREATE TABLE bob_own (x int)",
    };
    // Each statement goes in an exec of its own and outside a transaction block, so one refusal
    // does not make the following statements fail for another reason.
    for (const char* sql : refused) {
        const PgResult r = bob->exec(sql);
        EXPECT_FALSE(r.ok()) << sql;
        // The code matters as much as the failure: a misspelt column or a broken constraint would
        // also make ok() false, but with a different SQLSTATE, and the test would then prove
        // nothing about rights.
        EXPECT_EQ(r.sqlState(), "42501") << sql << ": " << r.errorMessage();  // no privilege
    }
    // All is as the functions left it.
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions"), 1);
    // The one save was counted once. The refused INSERT would have added 5 to this sum and the
    // refused UPDATE 1 for the row.
    EXPECT_EQ(count("SELECT sum(versions) FROM marketing_day_counts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM callbacks"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM applied_changes"), 2);
    // A sixth category would mean the refused INSERT had got through, and fewer than five the
    // DELETE.
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 5);
    // Reading stays open to members.
    const PgResult read = bob->exec("SELECT count(*) FROM marketing_versions");
    ASSERT_TRUE(read.ok()) << read.errorMessage();
    EXPECT_EQ(read.number(0, 0), 1);
}

// The client lies in both ways open to it, the time argument and the current role, and the stored
// rows are then compared with the login name and the server's now().
TEST_F(TeamRights, AuthorAndTimeAreTheServersWhateverTheClientSays) {
    auto bob = colleague();
    // The client claims ten years ahead and, through SET ROLE, to be the group itself.
    ASSERT_TRUE(bob->exec("SET ROLE zorvik_team").ok());
    // The function is read like a table to get version_id, so that the checks below look at
    // exactly this row.
    const PgResult saved = bob->exec(
        "SELECT version_id FROM save_marketing_version(gen_random_uuid(), $1, 1, '\\x61', now() + "
        "interval '10 years', 0)",
        {PgParam::text(std::to_string(kNo))});
    ASSERT_TRUE(saved.ok()) << saved.errorMessage();
    // Neither this call nor the category call takes an author or a time of change; the date here
    // is when the callback is due. What set_by, set_at and created_by hold is therefore the
    // server's own doing.
    ASSERT_TRUE(bob->exec("SELECT apply_callback_change(gen_random_uuid(), $1, '2027-01-05 09:30')",
                          {PgParam::text(std::to_string(kNo))})
                    .ok());
    ASSERT_TRUE(bob->exec("SELECT apply_category_change(gen_random_uuid(), 'add', '\\x61', '{}', "
                          "'{}', '{}', '{}')")
                    .ok());
    const std::string id = std::to_string(saved.number(0, 0));
    // SET ROLE changes current_user but leaves session_user, so an author taken from the current
    // role would not read bob. The minute of tolerance covers a slow run, while the claimed time
    // is off by some 315 million seconds.
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE id = " + id +
                    " AND author = 'bob' AND abs(extract(epoch FROM changed_at - now())) < 60"),
              1);
    // The saver's claim is kept for reference only.
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE id = " + id +
                    " AND saver_time > now() + interval '9 years'"),
              1);
    // The count runs a little after the change, so set_at - now() comes out slightly negative;
    // abs() keeps the limit at 60 seconds on both sides.
    EXPECT_EQ(count("SELECT count(*) FROM callbacks WHERE set_by = 'bob' AND abs(extract(epoch "
                    "FROM set_at - now())) < 60"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE name = '\\x61' AND created_by = 'bob'"),
              1);
    // This check alone would also hold on an empty table; the count of 2 after it shows that there
    // were rows to look at.
    EXPECT_EQ(count("SELECT count(*) FROM applied_changes WHERE author <> 'bob'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM applied_changes"), 2);
}

// The two orders disagree on purpose: by the claimed times bob's version is thirty years newer
// than alice's, by arrival at the server alice's comes second and has to win.
TEST_F(TeamRights, TheNewestVersionIsTheNewestByTheServersClock) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    auto bob = colleague();
    // Bob's clock runs ten years ahead, Alice's (saving after him) twenty years behind.
    ASSERT_TRUE(bob->exec("SELECT save_marketing_version(gen_random_uuid(), $1, 1, $2, now() + "
                          "interval '10 years', 0)",
                          {PgParam::text(std::to_string(kNo)), PgParam::bytes(gbk("鲍勃的"))})
                    .ok());
    PgConnection alice;
    // Alice has joined through the store as well, but this save goes over a bare connection so
    // that the false time can be written into the SQL.
    ASSERT_TRUE(alice.connect(server->socketConninfo("alice"))) << alice.error();
    ASSERT_TRUE(alice
                    .exec("SELECT save_marketing_version(gen_random_uuid(), $1, 2, $2, now() - "
                          "interval '20 years', 0)",
                          {PgParam::text(std::to_string(kNo)), PgParam::bytes(gbk("爱丽丝的"))})
                    .ok());
    MarketingRecord shown;
    // Reading goes through the joined store, so the order is checked as the program shows it and
    // not just as the table holds it.
    ASSERT_TRUE(store.loadMarketingRecord(kNo, shown));
    EXPECT_EQ(shown.note, gbk("爱丽丝的"));
    EXPECT_EQ(shown.author, "alice");
    const auto history = store.loadMarketingHistory(kNo);
    ASSERT_EQ(history.size(), 2u);
    // The history runs from the newest version to the oldest, so bob's earlier save is at index 1.
    EXPECT_EQ(history[1].author, "bob");
    // Both shown at the server's time, this year (UTC+8), not the claimed ones.
    const long long year = count("SELECT extract(year FROM now() AT TIME ZONE 'Asia/Shanghai')");
    // One year of slack lets the test pass when New Year falls between the saves and this query;
    // the claims, ten years ahead and twenty behind, are still far outside it.
    EXPECT_LE(std::abs(history[0].header.year - year), 1);
    EXPECT_LE(std::abs(history[1].header.year - year), 1);
}

TEST_F(TeamRights, ARoleOutsideTheGroupIsToldItIsNoMember) {
    // Created without a grant, carol can log in but holds nothing through zorvik_team. That sets
    // this case apart from a login that the server turns down.
    ASSERT_TRUE(server->admin("CREATE ROLE carol LOGIN", "team"));
    PgConnection carol;
    ASSERT_TRUE(carol.connect(server->socketConninfo("carol"))) << carol.error();
    // Membership is a number, not a bool: 0 for carol here and 1 for bob at the end of the test.
    EXPECT_EQ(team::teamMembership(carol), 0);
    // Neither reading nor the functions are open to her.
    EXPECT_FALSE(carol.exec("SELECT count(*) FROM marketing_versions").ok());
    const PgResult r = carol.exec(
        "SELECT save_marketing_version(gen_random_uuid(), 11000001, 1, '\\x61', now(), 0)");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.sqlState(), "42501") << r.errorMessage();

    // The recorder is shared, so it is emptied first; the size of 1 below then counts only what
    // the join command said.
    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("carol"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::notMember);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    const std::string told = platform::recordingMessages().messages()[0];
    // The text has to name both the login role and the group, so that the reader knows whom to add
    // to what.
    EXPECT_NE(told.find(gbk("“carol”不是团队（zorvik_team）的成员")), std::string::npos);
    // The database is already set up, so the message must not speak of initialising it (初始化).
    EXPECT_EQ(told.find(gbk("初始化")), std::string::npos);
    PgConnection bob;
    ASSERT_TRUE(bob.connect(server->socketConninfo("bob")));
    EXPECT_EQ(team::teamMembership(bob), 1);
}

TEST_F(TeamRights, AMemberTakenOutOfTheGroupIsToldSoAtTheNextConnect) {
    // Roles belong to the whole PostgreSQL cluster, so the revoke holds whichever database it is
    // run from.
    ASSERT_TRUE(server->admin("REVOKE zorvik_team FROM alice", "team"));
    platform::recordingMessages().clear();
    // joinAs still hands back a store when the server refuses the member. The refusal shows in its
    // two flags, online and identityRefused, and in one message.
    team::TeamStore& store = joinAs("alice");
    EXPECT_FALSE(store.online());
    EXPECT_TRUE(store.identityRefused());
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    // The whole text is compared with the shared helper; the literal checked next catches a helper
    // that itself stopped naming the role and the group.
    EXPECT_EQ(platform::recordingMessages().messages()[0],
              team::notMemberText("alice", "无法连接团队；程序使用本机的数据。"));
    EXPECT_NE(platform::recordingMessages().messages()[0].find(
                  gbk("“alice”不是团队（zorvik_team）的成员")),
              std::string::npos);
}

// Here carol is stopped before any SQL can run, so her membership cannot be looked up; the program
// has only the server's refusal to go on, and its message may say no more than "perhaps".
TEST_F(TeamRights, ARoleTheServerAdmitsOnlyForTheGroupIsToldItMayBeNoMember) {
    // The documented network lines: only the group may log in to the team's database.
    ASSERT_TRUE(server->admin("CREATE ROLE carol LOGIN PASSWORD 'carol-pw'", "team"));
    {
        // Truncating makes these two lines the whole rule set. The local line keeps the socket
        // connections working, and "+zorvik_team" matches members of that role, so carol over TCP
        // matches no line at all. The block closes the file before the reload reads it.
        std::ofstream hba(server->folder() + "/data/pg_hba.conf", std::ios::trunc);
        hba << "local all all trust\n"
               "host team +zorvik_team 127.0.0.1/32 scram-sha-256\n";
    }
    ASSERT_TRUE(server->admin("SELECT pg_reload_conf()"));
    const std::string passfile = dir.path() + "/pgpass";
    {
        std::ofstream pass(passfile);
        // libpq reads host:port:database:user:password. Carol gets her correct password, so a
        // wrong one cannot be the reason for her refusal.
        pass << "127.0.0.1:" << server->port() << ":team:carol:carol-pw\n"
             << "127.0.0.1:" << server->port() << ":team:bob:bob-pw\n";
    }
    // libpq ignores a password file that the group or others can read, and bob's login below would
    // then fail.
    ASSERT_EQ(::chmod(passfile.c_str(), 0600), 0);
    // The server reloads its configuration a moment after being told to.
    const auto refused = [&] {
        // A new connection for each try, because pg_hba.conf is applied when a connection starts.
        PgConnection carol;
        return !carol.connect(server->tcpConninfo("carol", passfile));
    };
    // At most 100 tries 50 ms apart, so about five seconds of waiting; the loop ends at the first
    // refusal.
    for (int i = 0; i < 100 && !refused(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop may also have run out of tries, so the refusal is asserted again. Any failed
    // connect would count as one, which bob's login over the same address rules out.
    ASSERT_TRUE(refused());
    // A member still gets in over TCP.
    PgConnection bob;
    ASSERT_TRUE(bob.connect(server->tcpConninfo("bob", passfile))) << bob.error();

    platform::recordingMessages().clear();
    // The result is cannotConnect and not notMember as in the socket case above, since no
    // connection was made on which to ask.
    EXPECT_EQ(
        team::joinTeamCommand(userData, marketing, callbacks, stores, platform::currentDirectory(),
                              server->tcpConninfo("carol", passfile), platform::recordingMessages(),
                              platform::fields()),
        team::JoinResult::cannotConnect);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    const std::string told = platform::recordingMessages().messages()[0];
    // The message keeps the server's own words for an administrator and adds the cautious 可能
    // (perhaps) for the member.
    EXPECT_NE(told.find("no pg_hba.conf entry"), std::string::npos) << told;
    EXPECT_NE(told.find(gbk("它可能不是团队（zorvik_team）的成员")), std::string::npos);
}

TEST_F(TeamRights, ANewerSchemaIsRefusedByTeamInitByJoiningAndByAJoinedMember) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    // Taken from the program's own number, so the test still holds when a migration is added.
    const int newer = team::knownTeamSchemaVersion() + 1;
    // Only the version row is added and no table changes, so the three refusals below can rest on
    // nothing but the number.
    ASSERT_TRUE(server->admin(
        "INSERT INTO zorvik_schema_versions (version) VALUES (" + std::to_string(newer) + ")",
        "team"));

    std::string report;
    EXPECT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), ".", report), 1);
    EXPECT_NE(report.find("newer than this program knows"), std::string::npos) << report;
    // The row is still the highest, so team-init did not write its own lower version over it.
    EXPECT_EQ(count("SELECT max(version) FROM zorvik_schema_versions"), newer);

    // Alice's store is taken out before bob joins, and `store` is not used after this line.
    stores.install(nullptr);
    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              team::JoinResult::newerSchema);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_EQ(platform::recordingMessages().messages()[0], team::newerTeamSchemaText(newer));
    EXPECT_NE(platform::recordingMessages().messages()[0].find(gbk("请先升级")), std::string::npos);

    // A member joined before: refused at the next connect, stays on the local files.
    platform::recordingMessages().clear();
    team::TeamStore& again = joinAs("alice");
    EXPECT_FALSE(again.online());
    // The same flag as for a member taken out of the group, so a newer schema is also treated as a
    // refusal and not as a server out of reach.
    EXPECT_TRUE(again.identityRefused());
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_EQ(platform::recordingMessages().messages()[0], team::newerTeamSchemaText(newer));
}

TEST_F(TeamRights, AnUpgradedTeamOrdersItsOldVersionsByTheServersTime) {
    ASSERT_TRUE(server->admin("CREATE DATABASE old"));
    // A database at version 2 holding a version whose saver claimed ten years ahead, and an
    // older honest one stored after it.
    std::string script =
        "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
        "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT current_user); ";
    // Index 0 is recorded below as version 1 and index 1 as version 2, so this relies on the
    // migrations being listed in order from 1.
    script += std::string(team::teamMigrations()[0].sql) + ";\n";
    script += std::string(team::teamMigrations()[1].sql) + ";\n";
    // The first row claims ten years ahead but was stored an hour ago; the second is dated now.
    // Ordered by the claim the first would be newest, ordered by the time of storing the second
    // is.
    script +=
        "INSERT INTO zorvik_schema_versions (version) VALUES (1), (2); "
        "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at, "
        "stored_at) VALUES (gen_random_uuid(), 11000002, 1, '\\x6675747572', now() + interval '10 "
        "years', now() - interval '1 hour'); "
        "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at) "
        "VALUES (gen_random_uuid(), 11000002, 2, '\\x6e6f77', now());";
    ASSERT_TRUE(server->admin(script, "old"));
    std::string report;
    ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin", "old"), "", report), 0)
        << report;
    PgConnection bob;
    // Bob needs no setting up in this database, because his role and its membership belong to the
    // cluster.
    ASSERT_TRUE(bob.connect(server->socketConninfo("bob", "old"))) << bob.error();
    const PgResult newest = bob.exec(
        "SELECT note, saver_time > now() + interval '9 years' FROM marketing_versions "
        "WHERE record_no = 11000002 ORDER BY changed_at DESC, id DESC LIMIT 1");
    ASSERT_TRUE(newest.ok()) << newest.errorMessage();
    ASSERT_EQ(newest.rows(), 1);
    // The second row wins, so the upgrade has put the server's time in place of the first row's
    // claimed changed_at.
    EXPECT_EQ(newest.bytes(0, 0), "now");
    // The upgraded team is as closed as a new one.
    EXPECT_FALSE(bob.exec("DELETE FROM applied_changes").ok());
    EXPECT_FALSE(bob.exec("INSERT INTO callbacks (record_no, due) VALUES (11000003, now())").ok());
}

}  // namespace
}  // namespace zorvik::testing
