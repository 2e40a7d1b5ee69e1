// Every way the database open can fail, each caused by a fixture, and the messages shown.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "startup/startup_loader.h"
#include "platform/gbk.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::ScopedTempDir;

// Rewrites a scrambled file through `edit`, which sees and changes the plain bytes.
template <typename Edit>
void editScrambled(const std::string& path, Edit edit) {
    std::int64_t size = 0;
    HeapBytes b = readWholeScrambled(path, size);
    ASSERT_NE(b, nullptr);
    std::string plain(reinterpret_cast<char*>(b.get()), static_cast<size_t>(size));
    edit(plain);
    writeWholeScrambled(path, plain.data(), static_cast<std::int64_t>(plain.size()));
}

struct OpenFailure {
    const char* name;
    void (*damage)();
    int code;
};

const OpenFailure kFailures[] = {
    {"MissingDescription", [] { std::filesystem::remove("config/10200.dcp"); }, 103},
    {"EmptyDescription", [] { testing::writePlainFile("config/10200.dcp", ""); }, 103},
    {"NameTableBeyondDescription",
     [] { editScrambled("config/10200.dcp", [](std::string& d) { d.resize(d.size() - 1); }); }, 103},
    {"NegativeFileCount",
     [] {
         editScrambled("config/10200.dcp", [](std::string& d) {
             std::int32_t n = -1;
             std::memcpy(d.data() + 912, &n, 4);
         });
     },
     103},
    {"ExtraFileInDataFolder", [] { testing::writePlainFile("data/readme.txt", "x"); }, 101},
    {"ExtraFileInSubfolder", [] { testing::writePlainFile("data/sub/part0.dat", "x"); }, 101},
    {"MissingDataFile", [] { std::filesystem::remove("data/part1.dat"); }, 101},
    {"RenamedDataFile", [] { std::filesystem::rename("data/part1.dat", "data/other.dat"); }, 102},
    {"MissingLocatorFile", [] { std::filesystem::remove("config/10200.cmn"); }, 104},
    {"LocatorCountBeyondFile",
     [] {
         editScrambled("config/10200.cmn", [](std::string& d) {
             std::int32_t n = 1000;
             std::memcpy(d.data() + 12, &n, 4);
         });
     },
     104},
    {"RecordTotalDiffersFromLocatorCount",
     [] {
         editScrambled("config/10200.dcp", [](std::string& d) {
             std::uint32_t total = 2442199040u;  // a damaged total: billions of marketing slots
             std::memcpy(d.data() + 12, &total, 4);
         });
     },
     104},
    {"PageLockCannotBeCreated", [] { platform::setAllocationFaults({.failPageLock = true}); }, 105},
    {"PageBuffersCannotBeAllocated", [] { platform::setAllocationFaults({.failPageBuffers = true}); }, 106},
};

class OpenErrors : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenErrors, RecordsItsCodeAndCheckShowsTheDatabaseMessage) {
    ScopedTempDir dir;
    testing::writeNumberedDatabase(40, 2);
    resetErrorSlot();
    GetParam().damage();
    EXPECT_EQ(database().openDatabase(), -1);
    platform::setAllocationFaults({});
    EXPECT_EQ(database().openStatus(), -1);
    EXPECT_EQ(lastErrorCode(), GetParam().code);

    platform::recordingMessages().clear();
    EXPECT_EQ(checkDatabaseOpen(), -1);
    const std::string expected =
        platform::toGbk("数据库已被破坏，请联系客服。\n\n错误号: " + std::to_string(GetParam().code) + " ");
    EXPECT_EQ(platform::recordingMessages().messages(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenErrors, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenErrorsRules, DescriptionCodeIsFirstWinsAndOthersOverwrite) {
    ScopedTempDir dir;
    testing::writeNumberedDatabase(5);
    recordError(108);
    std::filesystem::remove("config/10200.dcp");
    EXPECT_EQ(database().openDatabase(), -1);
    EXPECT_EQ(lastErrorCode(), 108);  // 103 only counts when first

    resetDatabaseForTest();
    testing::writeNumberedDatabase(5);
    testing::writePlainFile("data/stray", "x");
    EXPECT_EQ(database().openDatabase(), -1);
    EXPECT_EQ(lastErrorCode(), 101);  // 101 overwrites
}

TEST(OpenErrorsRules, PlainNamesOnlyInTheNameTable) {
    ScopedTempDir dir;
    testing::writeNumberedDatabase(5);
    // A slot naming a path outside the data folder is never opened, even if it exists.
    testing::writePlainFile("secret.dat", testing::readPlainFile("data/part0.dat"));
    editScrambled("config/10200.dcp", [](std::string& d) {
        std::memset(d.data() + 920, 0, 128);
        std::memcpy(d.data() + 920, "../secret.dat", 13);
    });
    std::filesystem::rename("data/part0.dat", "data/x");  // keep the count, break the name
    EXPECT_EQ(database().openDatabase(), -1);
    EXPECT_EQ(lastErrorCode(), 102);
    DatabaseDescription desc;
    std::int64_t size = 0;
    HeapBytes image = readWholeScrambled("config/10200.dcp", size);
    ASSERT_TRUE(desc.parse(std::move(image), size));
    EXPECT_FALSE(desc.isPlainFileName(0));
    EXPECT_FALSE(desc.isPlainFileName(1));
    EXPECT_FALSE(desc.isPlainFileName(-1));
}

TEST(StartupMessages, BothNumberedTextsEndWithTheCodeAndOneBlank) {
    resetErrorSlot();
    recordError(107);
    EXPECT_EQ(startupFailureMessage(), platform::toGbk("程序初始化失败，请联系客服。\n\n错误号: 107 "));
    EXPECT_EQ(databaseFailureMessage(), platform::toGbk("数据库已被破坏，请联系客服。\n\n错误号: 107 "));
}

TEST(StartupMessages, CheckReportsOpeningThenOpen) {
    ScopedTempDir dir;
    testing::writeNumberedDatabase(5);
    EXPECT_EQ(checkDatabaseOpen(), 1);  // not opened yet
    ASSERT_EQ(database().openDatabase(), 1);
    platform::recordingMessages().clear();
    EXPECT_EQ(checkDatabaseOpen(), 0);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
}

}  // namespace
}  // namespace zorvik
