// zorvik-build on the command line: usage errors, unreadable input, and a job end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/company_record.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

#ifndef ZORVIK_BUILD_TOOL
#error "the build passes the path of zorvik-build"
#endif

namespace zorvik {
namespace {

using testing::readPlainFile;
using testing::ScopedTempDir;

// `status` is the exit status, or -1 when the tool did not exit normally. `output` is `out`
// followed by `err`, so it doesn't show the order in which the two streams were written.
struct ToolRun {
    int status;
    std::string output;  // standard output and error
    std::string out, err;
};

// Runs zorvik-build with `args` (already quoted where needed) in the current folder.
ToolRun runTool(const std::string& args) {
    // The tool's path is quoted because it may hold spaces, while `args` is left for the shell to
    // split. Input comes from /dev/null, so the tool can't hang waiting for a key. The two output
    // files land in the current folder, so callers need a ScopedTempDir first.
    const std::string command = std::string("'") + ZORVIK_BUILD_TOOL + "' " + args +
                                " > tool-output.txt 2> tool-errors.txt < /dev/null";
    // std::system returns a wait status, not the exit status itself, so it has to be taken apart
    // with the macros of sys/wait.h.
    const int raw = std::system(command.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", readPlainFile("tool-output.txt"),
              readPlainFile("tool-errors.txt")};
    r.output = r.out + r.err;
    // Both files are already read at this point. Removing them keeps them out of the folders that
    // later runs work on.
    std::filesystem::remove("tool-output.txt");
    std::filesystem::remove("tool-errors.txt");
    return r;
}

TEST(ZorvikBuildCli, ResultsGoToStandardOutputFailuresToStandardError) {
    ScopedTempDir dir;
    ToolRun r = runTool("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("zorvik-build ") + ZORVIK_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    r = runTool("--help");
    EXPECT_NE(r.out.find("usage: zorvik-build"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // The exit statuses tell the failures apart: 2 when the arguments are refused, 1 when a job
    // started and failed, 0 for success. The last two runs of this test show the other two cases.
    r = runTool("demo --records many out");  // a usage error
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("whole number"), std::string::npos);
    testing::writePlainFile("zero.dat", "");
    r = runTool("scramble zero.dat");  // a job that fails
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Do_GetFileData pViewDozudEVRecord fail."), std::string::npos) << r.err;
    testing::writeFixtureDatabase({{testing::makeRecord("甲")}}, "db");
    r = runTool("scramble --quiet db/data");  // a job that succeeds
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.out.find("DONE"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(ZorvikBuildCli, BadArgumentsExitWithTwoAndSayWhy) {
    ScopedTempDir dir;
    // `says` is looked up in both streams together, since only the status and the reason matter
    // here. A path that doesn't exist counts as a bad argument and gives 2, whereas an existing
    // but empty file makes the job itself fail with 1.
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"", "no command"},
        {"frobnicate", "unknown command"},
        {"demo out", "--records"},
        {"demo --records many out", "whole number"},
        {"demo --records -5 out", "whole number"},
        {"demo --records 10", "one folder"},
        {"demo --records 10 --colour red out", "unknown option"},
        {"number --base", "needs a value"},
        {"number", "no data files"},
        {"scramble missing.dat", "cannot read missing.dat"},
        {"index-image no-such-config x.dat", "not a folder"},
        {"industry-index . x.dat", "cat.dat"},
        {"catalogue --text missing.txt .", "missing.txt"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(ZorvikBuildCli, HelpListsEveryCommand) {
    ScopedTempDir dir;
    const ToolRun r = runTool("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"demo", "split", "number", "index-image", "region-index",
                                "industry-index", "scramble", "catalogue"})
        EXPECT_NE(r.output.find(command), std::string::npos) << command;
}

TEST(ZorvikBuildCli, JobsRunOnFoldersAndReportTheirEndText) {
    ScopedTempDir dir;
    testing::writeFixtureDatabase({{testing::makeRecord("甲"), testing::makeRecord("乙")}}, "db");
    // The fixture's data files are numbered and scrambled; unscramble, renumber from the
    // legacy base and scramble again through the tool.
    ToolRun r = runTool("scramble db/data");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DONE"), std::string::npos);
    r = runTool("number --legacy-base db/data");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("done"), std::string::npos);
    // The first run turned the scrambled fixture into plain bytes, and numbering left them plain,
    // so the file can be read without a key.
    const std::string plain = readPlainFile("db/data/part0.dat");
    ASSERT_EQ(plain.size(), 2u * kRecordSize);
    std::uint32_t second;
    // recordNo stands at byte 8 of a record. The second record must have the number after the
    // legacy base: 82285842 + 1.
    std::memcpy(&second, plain.data() + kRecordSize + 8, 4);
    EXPECT_EQ(second, 82285843u);
    r = runTool("catalogue db/config");
    EXPECT_EQ(r.status, 0) << r.output;
    r = runTool("industry-index db/config db/data");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists("db/config/10200.cki"));

    std::filesystem::create_directories("empty");
    // A folder without files leaves nothing to work on and is refused with 2. The file of zero
    // bytes below is accepted as an argument and fails in the job, with 1.
    r = runTool("scramble empty");
    EXPECT_EQ(r.status, 2) << r.output;
    testing::writePlainFile("zero.dat", "");
    r = runTool("scramble zero.dat");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Do_GetFileData pViewDozudEVRecord fail."), std::string::npos)
        << r.output;
}

TEST(ZorvikBuildCli, DemoWritesADatabaseFolder) {
    ScopedTempDir dir;
    const ToolRun r = runTool("demo --records 300 --seed 5 --quiet out");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* f :
         {"config/10200.dcp", "config/10200.cmn", "config/cat.dat", "config/10200.pki",
          "config/10200.pib", "config/10200.cki", "config/10200.cib", "data/88001_000.dat"})
        EXPECT_TRUE(std::filesystem::exists(std::string("out/") + f)) << f;
    // The data file is nothing but records, without header or trailer: 300 * 6176 = 1852800 bytes.
    EXPECT_EQ(std::filesystem::file_size("out/data/88001_000.dat"), 300u * kRecordSize);
    EXPECT_TRUE(std::filesystem::is_directory("out/user"));
    // The folder now holds the first demo, and a second run must refuse it instead of writing over
    // it.
    const ToolRun again = runTool("demo --records 300 --quiet out");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("not empty"), std::string::npos) << again.output;
}

}  // namespace
}  // namespace zorvik
