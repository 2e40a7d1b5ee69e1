// Two members' programs, in two processes, filing and noting the same companies at the same
// time through their team stores: nothing lost, nothing doubled.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "db/database_state.h"
#include "platform/paths.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

constexpr int kOperations = 1000;  // per member: half filings, half notes
constexpr int kCompanies = kOperations / 2;

}  // namespace

// One member's program in the folder `folder` (a copy of the company database), run in a
// fresh process (team_tests --team-member, see team_tests_main.cpp); returns the process's
// exit status: 0 when every operation succeeded.
int runTeamMember(const std::string& folder, const std::string& conninfo, const std::string& tag) {
    MarketingStore marketing;  // the local journal, opened with the database
    DatabaseState db;
    ErrorSlot errors;
    if (::chdir(folder.c_str()) != 0) return 10;
    if (db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)) != 1)
        return 11;
    UserDataFile userData;
    CallbackStore callbacks;
    CustomerStoreSlot stores{userData, marketing, callbacks};
    if (userData.load(platform::currentDirectory(), platform::messages(), errors) != 0) return 12;
    const auto id = readDatabaseIdentity(".");
    if (!id) return 13;
    auto owned = std::make_unique<team::TeamStore>(conninfo, platform::pathUnderCurrent("/user"),
                                                   *id, userData, marketing, callbacks,
                                                   platform::messages(), platform::fields());
    team::TeamStore* store = owned.get();
    stores.install(std::move(owned));
    if (!store->start()) return 14;
    const std::string category = platform::toGbk("重要客户");
    const RecordLocator* all = db.wholeDatabaseLocators();
    int failures = 0;
    for (int i = 0; i < kOperations; ++i) {
        const int company = i / 2;
        if (i % 2 == 0) {
            // 1: already filed, seen in a colleague's change the store took in.
            if (classifyRecord(userData, stores.current(), all[company], category,
                               platform::messages()) < 0)
                ++failures;
        } else {
            const std::string note = tag + "-" + std::to_string(i);
            if (stores.current().saveMarketingRecord(all[company].recordNo, note, 1) != 0)
                ++failures;
        }
        if (i % 100 == 0) store->poll();
    }
    // A change answered late on a loaded machine stays queued and goes out on the worker's
    // next round; the member ends once its queue is empty, as the count below means.
    for (int wait = 0; wait < 500 && store->queuedChanges() > 0; ++wait) {
        store->poll();
        ::usleep(20000);
    }
    if (failures > 0 || !store->online())
        std::fprintf(stderr, "%s: %d failed, online %d: %s\n", tag.c_str(), failures,
                     store->online() ? 1 : 0, store->lastError().c_str());
    return failures == 0 && store->online() ? 0 : 1;
}

namespace {

using TwoStores = TeamFixture;

TEST_F(TwoStores, FilingAndNotingTheSameCompaniesConcurrentlyLosesAndDoublesNothing) {
    namespace fs = std::filesystem;
    const struct {
        const char* folder;
        const char* role;
    } members[] = {{"member-a", "alice"}, {"member-b", "bob"}};
    for (const auto& m : members) {
        fs::create_directories(m.folder);
        fs::copy("config", std::string(m.folder) + "/config", fs::copy_options::recursive);
        fs::copy("data", std::string(m.folder) + "/data", fs::copy_options::recursive);
    }
    std::vector<pid_t> children;
    for (const auto& m : members) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A program of its own: nothing of this process's state is shared.
            const std::string folder = dir.path() + "/" + m.folder,
                              conninfo = server->socketConninfo(m.role);
            ::execl("/proc/self/exe", "team_tests", "--team-member", folder.c_str(),
                    conninfo.c_str(), m.role, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::string inImportant =
        "FROM category_entries e JOIN categories c ON c.id = e.category_id WHERE c.name = "
        "'\\xd6d8d2aabfcdbba7'";
    EXPECT_EQ(count("SELECT count(*) " + inImportant), kCompanies);
    EXPECT_EQ(count("SELECT count(DISTINCT record_no) " + inImportant), kCompanies);
    EXPECT_EQ(count("SELECT count(*) FROM category_entries"), kCompanies);
    // Every note of both, each once, under its author.
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions"), 2 * kCompanies);
    EXPECT_EQ(count("SELECT count(DISTINCT note) FROM marketing_versions"), 2 * kCompanies);
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE author = 'alice' AND "
                    "convert_from(note, 'SQL_ASCII') LIKE 'alice-%'"),
              kCompanies);
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions WHERE author = 'bob' AND "
                    "convert_from(note, 'SQL_ASCII') LIKE 'bob-%'"),
              kCompanies);
    // Each company has both members' notes.
    EXPECT_EQ(
        count("SELECT count(*) FROM (SELECT record_no FROM marketing_versions GROUP BY record_no "
              "HAVING count(*) = 2) t"),
        kCompanies);
}

}  // namespace
}  // namespace zorvik::testing
