// The team's company database: a demo database of another seed but the same size is refused
// when joining and when a joined member connects; a record made by an older release keeps
// joined members working, lets nobody join, and is completed by team-init --database.
#include <filesystem>

#include "builder/demo_generator.h"
#include "platform/paths.h"
#include "team/team_init.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::JoinResult;

class TeamIdentity : public TeamFixture {
  protected:
    // A demo database of kTeamRecords records made with `seed`, in a folder of its own.
    std::string demo(const char* sub, std::uint64_t seed) {
        const std::string folder = dir.path() + "/" + sub;
        DemoOptions options;
        options.records = kTeamRecords;
        options.seed = seed;
        options.threads = 1;
        std::string error;
        EXPECT_EQ(buildDemoDatabase(folder, options, error), 0) << error;
        return folder;
    }
    // The team as team-init records `folder` on an empty record.
    void recordTeamDatabase(const std::string& folder) {
        ASSERT_TRUE(server->admin("DELETE FROM company_database", "team"));
        std::string report;
        ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), folder, report), 0)
            << report;
        ASSERT_NE(report.find("company database recorded"), std::string::npos) << report;
    }
};

TEST_F(TeamIdentity, AnotherSeedOfTheSameSizeIsRefusedWhenJoiningAndWhenConnecting) {
    const std::string seven = demo("seven", 7), eight = demo("eight", 8);
    recordTeamDatabase(seven);

    platform::setCurrentDirectory(eight);
    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              JoinResult::differentDatabase);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_NE(platform::recordingMessages().messages()[0].find(gbk("数据文件内容不一致")),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(eight + "/user/team.conninfo"));
    // team-init with the other seed does not replace the team's record either.
    std::string report;
    EXPECT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), eight, report), 1);
    EXPECT_NE(report.find("different company database"), std::string::npos) << report;

    // A member whose folder was swapped for the other seed after joining: refused at connect.
    auto id = readDatabaseIdentity(eight);
    ASSERT_TRUE(id);
    team::TeamStore swapped(server->socketConninfo("bob"), eight + "/user", *id, userData,
                            marketing, callbacks, platform::messages(), platform::fields());
    EXPECT_FALSE(swapped.start());
    EXPECT_TRUE(swapped.identityRefused());

    // The right seed joins.
    platform::setCurrentDirectory(seven);
    platform::recordingMessages().queueAnswer(false);
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              JoinResult::joined);
}

TEST_F(TeamIdentity, ARecordOfAnOlderReleaseKeepsMembersWorkingUntilTeamInitCompletesIt) {
    // What an older release recorded: total and name, a checksum of the locator file only.
    ASSERT_TRUE(
        server->admin("UPDATE company_database SET content_identity = NULL, "
                      "locator_checksum = 'fnv1a64:0123456789abcdef:7220'",
                      "team"));
    team::TeamStore& joined = joinAs("alice");
    EXPECT_TRUE(joined.online());
    EXPECT_FALSE(joined.identityRefused());
    stores.install(nullptr);

    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              JoinResult::identityNotRecorded);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_NE(platform::recordingMessages().messages()[0].find(gbk("team-init --database")),
              std::string::npos);

    std::string report;
    ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), "", report), 0);
    EXPECT_NE(report.find("run team-init again with --database"), std::string::npos) << report;
    ASSERT_EQ(team::initTeamDatabase(server->socketConninfo("zorvik_admin"), ".", report), 0)
        << report;
    EXPECT_NE(report.find("company database recorded"), std::string::npos) << report;
    EXPECT_EQ(count("SELECT count(*) FROM company_database WHERE content_identity IS NOT NULL"), 1);

    platform::recordingMessages().queueAnswer(false);
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              JoinResult::joined);
}

TEST_F(TeamIdentity, WithoutARecordNobodyJoinsAndAMemberCannotMakeOne) {
    ASSERT_TRUE(server->admin("DELETE FROM company_database", "team"));
    platform::recordingMessages().clear();
    EXPECT_EQ(team::joinTeamCommand(userData, marketing, callbacks, stores,
                                    platform::currentDirectory(), server->socketConninfo("bob"),
                                    platform::recordingMessages(), platform::fields()),
              JoinResult::identityNotRecorded);
    auto bob = colleague();
    EXPECT_FALSE(bob->exec("INSERT INTO company_database (record_total, database_name, "
                           "content_identity) VALUES (1, 'x', 'y')")
                     .ok());
    team::TeamStore& store = joinAs("alice");
    EXPECT_FALSE(store.online());
    EXPECT_TRUE(store.identityRefused());
    EXPECT_EQ(count("SELECT count(*) FROM company_database"), 0);
}

}  // namespace
}  // namespace zorvik::testing
