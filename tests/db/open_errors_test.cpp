// Every way the database open can fail, each caused by a fixture, and the messages shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "startup/startup_loader.h"
#include "startup/workspace.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::ScopedTempDir;

// Rewrites a scrambled file through `edit`, which sees and changes the plain bytes.
template <typename Edit>
void editScrambled(const std::string& path, Edit edit) {
    // Reads the whole file decoded, hands it to `edit` as a string and writes it back scrambled. A
    // failed read ends just this helper through ASSERT_NE; the calling test goes on.
    std::int64_t size = 0;
    HeapBytes b = readWholeScrambled(path, size);
    ASSERT_NE(b, nullptr);
    std::string plain(reinterpret_cast<char*>(b.get()), static_cast<size_t>(size));
    edit(plain);
    // The length is taken after the edit, not from `size`, so an edit may shorten the file. The
    // description cut to 915 bytes depends on this.
    writeWholeScrambled(path, plain.data(), static_cast<std::int64_t>(plain.size()));
}

// Overwrites the four-byte data-file count at offset 912 and leaves the name table alone. A count
// of 3 therefore claims one name more than a database of two data files has.
void setFileCount(std::int32_t n) {
    editScrambled("config/10200.dcp", [n](std::string& d) { std::memcpy(d.data() + 912, &n, 4); });
}

// Overwrites the four-byte record total at offset 12 of the description. The locator file keeps
// its own count, so the two can be made to disagree.
void setRecordTotal(std::uint32_t total) {
    editScrambled("config/10200.dcp",
                  [total](std::string& d) { std::memcpy(d.data() + 12, &total, 4); });
}

// The old file has to go first, since mkfifo fails on a path that exists. A plain blocking open of
// a FIFO for reading waits for a writer, and none ever comes here, so code that waited would hang
// the test.
void makeFifo(const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// One kind of damage and the error code it must leave. `damage` is a plain function pointer, so
// the lambdas in the table cannot capture anything and work on paths relative to the current
// folder. `name` ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct OpenFailure {
    const char* name;
    void (*damage)();
    int code;
};

// Each row damages a good database of 40 records in two data files, part0.dat and part1.dat. A
// wrong number of files gives 101, while the right number with a wrong name gives 102: removing
// part1.dat is the first case, renaming it the second. A total of 41 is already one too many for
// the data files and gives 104.
const OpenFailure kFailures[] = {
    {"MissingDescription", [] { std::filesystem::remove("config/10200.dcp"); }, 103},
    {"EmptyDescription", [] { testing::writePlainFile("config/10200.dcp", ""); }, 103},
    {"DescriptionShorterThanItsFixedPart",
     [] { editScrambled("config/10200.dcp", [](std::string& d) { d.resize(915); }); }, 103},
    // A data-file count the files found cannot match, or that the name table cannot hold,
    // is a count mismatch (101), not an unreadable description.
    {"NameTableBeyondDescription",
     [] { editScrambled("config/10200.dcp", [](std::string& d) { d.resize(d.size() - 1); }); },
     101},
    {"NegativeFileCount", [] { setFileCount(-1); }, 101},
    {"HugeFileCount", [] { setFileCount(0x7FFFFFFF); }, 101},
    {"FileCountOneMoreThanTheTable", [] { setFileCount(3); }, 101},
    {"ExtraFileInDataFolder", [] { testing::writePlainFile("data/readme.txt", "x"); }, 101},
    {"ExtraFileInSubfolder", [] { testing::writePlainFile("data/sub/part0.dat", "x"); }, 101},
    {"MissingDataFile", [] { std::filesystem::remove("data/part1.dat"); }, 101},
    {"RenamedDataFile", [] { std::filesystem::rename("data/part1.dat", "data/other.dat"); }, 102},
    {"MissingLocatorFile", [] { std::filesystem::remove("config/10200.cmn"); }, 104},
    {"LocatorCountBeyondFile",
     [] {
         // The locator file has its count at offset 12 too. Here it claims 1000 locators while the
         // file still has room for just the 40 written.
         editScrambled("config/10200.cmn", [](std::string& d) {
             std::int32_t n = 1000;
             std::memcpy(d.data() + 12, &n, 4);
         });
     },
     104},
    {"RecordTotalBeyondWhatTheDataFilesHold", [] { setRecordTotal(2442199040u); }, 104},
    {"RecordTotalOneMoreThanTheDataFilesHold", [] { setRecordTotal(41); }, 104},
    // Special files in place of a file: refused at once, never waited for.
    {"FifoAsDescription", [] { makeFifo("config/10200.dcp"); }, 103},
    {"FifoAsLocatorFile", [] { makeFifo("config/10200.cmn"); }, 104},
    {"FifoAsDataFile", [] { makeFifo("data/part1.dat"); }, 101},
    {"LinkInDataFolderToAFifo",
     [] {
         // The link target is resolved from the data folder, so "../" leads back to the FIFO
         // beside it. The folder still has two entries, so code 101 shows that a link to a FIFO
         // does not count as a data file.
         makeFifo("elsewhere.fifo");
         std::filesystem::remove("data/part1.dat");
         std::filesystem::create_symlink("../elsewhere.fifo", "data/part1.dat");
     },
     101},
    {"FolderAsDescription",
     [] {
         // A directory cannot be created over an existing file, so the description is removed
         // first.
         std::filesystem::remove("config/10200.dcp");
         std::filesystem::create_directory("config/10200.dcp");
     },
     103},
    {"FifoAsMarketingIndex", [] { makeFifo("user/10200.mif"); }, 119},
    {"MarketingIndexCannotHaveItsSpace",
     [] { platform::injectFault(platform::FileOp::reserve, 1, false); }, 119},
    {"PageLockCannotBeCreated", [] { platform::setAllocationFaults({.failPageLock = true}); }, 105},
    {"PageBuffersCannotBeAllocated",
     [] { platform::setAllocationFaults({.failPageBuffers = true}); }, 106},
};

class OpenErrors : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenErrors, RecordsItsCodeAndCheckShowsTheDatabaseMessage) {
    ScopedTempDir dir;
    // The temporary folder must exist before this line, because the workspace is given the current
    // directory when it is built and the fixture's paths are relative to it.
    Workspace workspace(platform::currentDirectory());
    DatabaseState& db = workspace.database();
    testing::writeNumberedDatabase(40, 2);
    {
        platform::ScopedAllocationFaults none({});  // what damage() plans ends with the open
        GetParam().damage();
        // The final steps are passed because the marketing index is opened there. Without them the
        // two rows that expect 119 would have nothing to fail on.
        EXPECT_EQ(db.openDatabase(platform::currentDirectory(), workspace.errors(),
                                  finalOpenSteps(workspace.marketing())),
                  -1);
    }
    // The fault planned with injectFault is a file fault, which the allocation scope above does
    // not claim to end. It is cleared here so that it cannot reach a later test.
    platform::clearFaults();
    EXPECT_EQ(db.openStatus(), -1);
    EXPECT_EQ(workspace.errors().last(), GetParam().code);

    // The recorder is shared, so earlier texts are dropped. The comparison with a one-element
    // vector below then proves that exactly one message was shown.
    platform::recordingMessages().clear();
    EXPECT_EQ(checkDatabaseOpen(workspace, platform::messages()), -1);
    const std::string expected = platform::toGbk(
        "数据库已被破坏，请联系客服。\n\n错误号: " + std::to_string(GetParam().code) + " ");
    EXPECT_EQ(platform::recordingMessages().messages(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenErrors, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenErrorsRules, DescriptionCodeIsFirstWinsAndOthersOverwrite) {
    ScopedTempDir dir;
    DatabaseState db;
    ErrorSlot errors;
    testing::writeNumberedDatabase(5);
    // The slot already holds an error before the open, which is what makes the two kinds of code
    // behave differently: 103 leaves 108 in place, 101 replaces it.
    errors.record(108);
    std::filesystem::remove("config/10200.dcp");
    EXPECT_EQ(db.openDatabase(platform::currentDirectory(), errors), -1);
    EXPECT_EQ(errors.last(), 108);  // 103 only counts when first

    DatabaseState again;
    // Restores the description removed above, so that the stray file is the sole damage: two files
    // are found where the description counts one. `errors` is not reset and still holds 108.
    testing::writeNumberedDatabase(5);
    testing::writePlainFile("data/stray", "x");
    EXPECT_EQ(again.openDatabase(platform::currentDirectory(), errors), -1);
    EXPECT_EQ(errors.last(), 101);  // 101 overwrites
}

// Totals the data files can hold open as the page engine says, whatever the locator file
// counts: a smaller total, or a locator file listing fewer records than the total.
TEST(OpenErrorsRules, TotalsTheDataFilesCanHoldOpen) {
    // 39 is below the 40 records written, 40 matches them and 0 is the lowest total possible. In
    // each case the total is reported as the description has it, while the result count stays 40,
    // as the locator file has it.
    for (std::uint32_t total : {39u, 40u, 0u}) {
        SCOPED_TRACE(total);
        ScopedTempDir dir;
        MarketingStore marketing;  // opened by the open's final step, for `total` records
        DatabaseState db;
        ErrorSlot errors;
        testing::writeNumberedDatabase(40, 2);
        setRecordTotal(total);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        EXPECT_EQ(errors.last(), 0);
        EXPECT_EQ(db.recordTotal(), total);
        EXPECT_EQ(db.resultCount(), 40);
        EXPECT_EQ(db.currentPageRecords()[0].recordNo, 11000001u);
        marketing.close();
    }
}

// The final steps are the opener's own: each runs once, in order, with the folder and the
// record total; the first that fails ends the open with 119 and the rest do not run.
TEST(OpenErrorsRules, FinalStepsRunInOrderAndTheFirstFailureIs119) {
    struct Case {
        int failing;  // the step that fails, -1 for none
        int status;
        std::vector<int> ran;
    };
    // `ran` includes the step that fails: with step 1 failing, steps 0 and 1 have run and step 2
    // has not.
    const Case cases[] = {{-1, 1, {0, 1, 2}}, {1, -1, {0, 1}}, {0, -1, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ScopedTempDir dir;
        testing::writeNumberedDatabase(40, 2);
        std::vector<int> ran;
        FinalOpenSteps steps;
        for (int i = 0; i < 3; ++i)
            steps.push_back([&ran, &c, i](const std::string& folder, std::uint32_t total) {
                // `i` is captured by value because the steps run after the loop has ended. `ran`
                // and `c` are references and outlive the open that uses them.
                EXPECT_EQ(folder, platform::currentDirectory());
                EXPECT_EQ(total, 40u);
                ran.push_back(i);
                return i == c.failing ? -1 : 0;
            });
        DatabaseState db;
        ErrorSlot errors;
        EXPECT_EQ(db.openDatabase(platform::currentDirectory(), errors, steps), c.status);
        EXPECT_EQ(db.openStatus(), c.status);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(errors.last(), c.failing < 0 ? 0 : 119);
    }
}

TEST(OpenErrorsRules, PlainNamesOnlyInTheNameTable) {
    ScopedTempDir dir;
    DatabaseState db;
    ErrorSlot errors;
    testing::writeNumberedDatabase(5);
    // A slot naming a path outside the data folder is never opened, even if it exists.
    testing::writePlainFile("secret.dat", testing::readPlainFile("data/part0.dat"));
    editScrambled("config/10200.dcp", [](std::string& d) {
        // The 128 bytes are cleared first so that nothing of the old name is left behind the 13
        // characters copied next; the zeros after them end the string.
        std::memset(d.data() + 920, 0, 128);
        std::memcpy(d.data() + 920, "../secret.dat", 13);
    });
    std::filesystem::rename("data/part0.dat", "data/x");  // keep the count, break the name
    EXPECT_EQ(db.openDatabase(platform::currentDirectory(), errors), -1);
    // One file is still found for a count of one, so the open gets past the count check (101) and
    // fails on the name (102).
    EXPECT_EQ(errors.last(), 102);
    DatabaseDescription desc;
    std::int64_t size = 0;
    HeapBytes image = readWholeScrambled("config/10200.dcp", size);
    // The same description is parsed directly, to show that it is readable and that the name is
    // what gets refused. Slots 1 and -1 lie outside a table of one name and are refused too. The
    // image is moved into parse, so it must not be used afterwards.
    ASSERT_TRUE(desc.parse(std::move(image), size));
    EXPECT_FALSE(desc.isPlainFileName(0));
    EXPECT_FALSE(desc.isPlainFileName(1));
    EXPECT_FALSE(desc.isPlainFileName(-1));
}

TEST(StartupMessages, BothNumberedTextsEndWithTheCodeAndOneBlank) {
    ErrorSlot errors;
    errors.record(107);
    EXPECT_EQ(startupFailureMessage(errors),
              platform::toGbk("程序初始化失败，请联系客服。\n\n错误号: 107 "));
    EXPECT_EQ(databaseFailureMessage(errors),
              platform::toGbk("数据库已被破坏，请联系客服。\n\n错误号: 107 "));
}

TEST(StartupMessages, CheckReportsOpeningThenOpen) {
    ScopedTempDir dir;
    Workspace workspace(platform::currentDirectory());
    testing::writeNumberedDatabase(5);
    // Three answers are told apart: 1 while no open has finished, 0 after a good open, and -1
    // after a failed one, as the table of failures checks.
    EXPECT_EQ(checkDatabaseOpen(workspace, platform::messages()), 1);  // not opened yet
    ASSERT_EQ(workspace.database().openDatabase(platform::currentDirectory(), workspace.errors()),
              1);
    platform::recordingMessages().clear();
    EXPECT_EQ(checkDatabaseOpen(workspace, platform::messages()), 0);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
}

}  // namespace
}  // namespace zorvik
