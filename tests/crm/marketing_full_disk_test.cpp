// The marketing index on a full disk: its space is reserved before the mapping is used, so a
// first start, an index extended at open and a save all fail cleanly (119 at start, -1 for
// the save, which the dialog shows as "保存失败!") and never end the program with SIGBUS.
// A FIFO in place of the journal fails the save at once instead of freezing it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/file_env.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class MarketingFullDisk : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override { fs::create_directories("user"); }
    testing::ScopedTempDir dir;
    MarketingStore marketing;  // the database's final open step
    DatabaseState db;
    ErrorSlot errors;                   // what the open records
    platform::ScopedFileFaults faults;  // what a test plans ends with it
};

// 20,000 records need 160,000 bytes of slots; the user folder has 64 KiB.
TEST_F(MarketingFullDisk, FirstStartWithoutRoomFailsAndLeavesNoIndex) {
    testing::SmallTmpfs user("user", 64 * 1024);
    if (!user.mounted()) GTEST_SKIP() << user.reason();
    EXPECT_EQ(marketing.open(platform::currentDirectory(), 20000), -1);
    EXPECT_FALSE(marketing.isOpen());
    EXPECT_FALSE(fs::exists("user/10200.mif"));
    // With room, the same start creates every slot as (-1, 0).
    EXPECT_EQ(marketing.open(platform::currentDirectory(), 4000), 0);
    marketing.close();
    const std::string index = testing::readPlainFile("user/10200.mif");
    ASSERT_EQ(index.size(), 32000u);
    EXPECT_EQ(index.substr(31992), std::string("\xff\xff\xff\xff\0\0\0\0", 8));
}

TEST_F(MarketingFullDisk, FullDiskAtTheFirstStartIsError119) {
    testing::writeNumberedDatabase(40, 2);
    testing::SmallTmpfs user("user", 64 * 1024);
    if (!user.mounted()) GTEST_SKIP() << user.reason();
    user.fill();
    EXPECT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), -1);
    EXPECT_EQ(errors.last(), 119);
}

// An index made for a smaller database, then the disk fills, then the database grows: the
// extension cannot have its space, the open fails and the index keeps its slots.
TEST_F(MarketingFullDisk, ExtensionWithoutRoomFailsAndKeepsTheIndex) {
    testing::SmallTmpfs user("user", 64 * 1024);
    if (!user.mounted()) GTEST_SKIP() << user.reason();
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 100), 0);
    ASSERT_EQ(marketing.save(kFirstRecordNo + 99, "kept", 1), 0);
    marketing.close();
    const std::string before = testing::readPlainFile("user/10200.mif");
    user.fill();
    EXPECT_EQ(marketing.open(platform::currentDirectory(), 20000), -1);
    EXPECT_EQ(testing::readPlainFile("user/10200.mif"), before);
    user.unfill();
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 100), 0);
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kFirstRecordNo + 99, r));
    EXPECT_EQ(r.note, "kept");
}

// The index extended at open while there was room; then the disk fills. A save for a company
// in the extended part fails (-1) with its slot untouched; once there is room it succeeds.
TEST_F(MarketingFullDisk, SaveIntoTheExtendedPartOnAFullDiskFails) {
    testing::SmallTmpfs user("user", 256 * 1024);
    if (!user.mounted()) GTEST_SKIP() << user.reason();
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
    marketing.close();
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 20000), 0);
    user.fill();
    const std::uint32_t inExtension = kFirstRecordNo + 19999;
    EXPECT_EQ(marketing.save(inExtension, "note", 2), -1);
    MarketingRecord r;
    EXPECT_FALSE(marketing.load(inExtension, r));
    user.unfill();
    EXPECT_EQ(marketing.save(inExtension, "note", 2), 0);
    ASSERT_TRUE(marketing.load(inExtension, r));
    EXPECT_EQ(r.note, "note");
}

// Without a tmpfs: the reservation itself made to fail.
TEST_F(MarketingFullDisk, ReservationRefusedIsAFailedOpen) {
    platform::injectFault(platform::FileOp::reserve, 1, false);
    EXPECT_EQ(marketing.open(platform::currentDirectory(), 50), -1);
    EXPECT_FALSE(fs::exists("user/10200.mif"));
    EXPECT_EQ(marketing.open(platform::currentDirectory(), 50), 0);
}

TEST_F(MarketingFullDisk, FifoAsJournalFailsTheSaveAtOnce) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 50), 0);
    ASSERT_EQ(::mkfifo("user/10200.mmf", 0644), 0);
    EXPECT_EQ(marketing.save(kFirstRecordNo, "note", 1), -1);
    MarketingRecord r;
    EXPECT_FALSE(marketing.load(kFirstRecordNo, r));
}

}  // namespace
}  // namespace zorvik
