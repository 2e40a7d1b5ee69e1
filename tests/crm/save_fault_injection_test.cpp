// Every write, flush, sync, rename (and open) of a save is made to fail in turn, once and
// from then on, for N = 1, 2, ... until the save gets through without meeting the fault.
// After each failure the next start (the stores loaded afresh) finds the state from before
// the save or the one after it, never anything else; a failed save says so (-1) and leaves
// memory, and for the marketing store the company's slot, as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

// True when a temporary file of a user data save lies in user/ (named "<file>.tmp-XXXXXX").
bool temporaryFileInUserFolder() {
    for (const auto& e : std::filesystem::directory_iterator("user"))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

using platform::FileOp;

struct FaultKind {
    FileOp op;
    const char* name;
};
const FaultKind kFaultKinds[] = {{FileOp::open, "open"},
                                 {FileOp::write, "write"},
                                 {FileOp::flush, "flush"},
                                 {FileOp::sync, "sync"},
                                 {FileOp::rename, "rename"}};

std::string imageOf(const UserData& d) {
    const std::vector<unsigned char> bytes = encodeUserData(d);
    return std::string(bytes.begin(), bytes.end());
}

// The data the next start would find: the stores loaded again from the files.
std::string imageAfterRestart(UserDataFile& userData) {
    platform::clearFaults();
    userData = UserDataFile();
    ErrorSlot errors;
    EXPECT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    return imageOf(userData.data());
}

// One copy on disk: its image when it is sound, "missing or damaged" otherwise.
std::string copyOnDisk(const char* tail) {
    std::int64_t size = -1;
    HeapBytes image = readWholeScrambled(platform::pathUnderCurrent(tail), size);
    UserData d;
    if (!image || decodeUserData(image.get(), size, d) != 0) return "missing or damaged";
    return imageOf(d);
}

RecordLocator locatorNo(std::uint32_t no) {
    return RecordLocator{no, (no - 11000001u) * 6176u, 0, 1};
}

// The user data every attempt starts from: the defaults, a category with two companies.
UserData startingData() {
    UserData d = defaultUserData();
    d.categories.push_back(CustomerCategory{"base", {locatorNo(11000001), locatorNo(11000002)}});
    return d;
}

struct CategoryChange {
    const char* name;
    int (*run)(DatabaseState& db, UserDataFile& userData, CustomerStore& store);
    UserData (*after)();
};

const CategoryChange kCategoryChanges[] = {
    {"addCategory",
     [](DatabaseState&, UserDataFile& userData, CustomerStore& store) {
         return addCategory(userData, store, "added", platform::messages());
     },
     [] {
         UserData d = startingData();
         d.categories.push_back(CustomerCategory{"added", {}});
         return d;
     }},
    {"classifyRecord",
     [](DatabaseState&, UserDataFile& userData, CustomerStore& store) {
         return classifyRecord(userData, store, locatorNo(11000007), "base", platform::messages());
     },
     [] {
         UserData d = startingData();
         d.categories.back().entries.push_back(locatorNo(11000007));
         return d;
     }},
    {"deleteCategory",
     [](DatabaseState& db, UserDataFile& userData, CustomerStore& store) {
         return deleteCategory(db, userData, store, "base", platform::messages(),
                               platform::fields());
     },
     [] { return defaultUserData(); }},
};

class SaveFaultInjection : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::clearFaults();
        std::filesystem::create_directories("user");
        platform::recordingMessages().clear();
    }
    void TearDown() override {
        platform::clearFaults();
        marketing.close();
    }
    testing::ScopedTempDir dir;
    DatabaseState db;  // never opened: a deletion leaves the view alone
    // The user data and marketing records of the folder and the store in use over them.
    UserDataFile userData;
    MarketingStore marketing;
    ErrorSlot errors;
    CallbackStore callbacks;
    CustomerStoreSlot stores{userData, marketing, callbacks};
    CustomerStore& customers() { return stores.current(); }
};

TEST_F(SaveFaultInjection, CategorySaveFindsTheStateBeforeOrAfterAtEveryFailingCall) {
    const std::string before = imageOf(startingData());
    int failedSaves = 0, attempts = 0;
    for (const CategoryChange& change : kCategoryChanges) {
        const std::string after = imageOf(change.after());
        for (const FaultKind& kind : kFaultKinds) {
            for (bool persistent : {false, true}) {
                bool completed = false;
                for (long n = 1; !completed; ++n) {
                    SCOPED_TRACE(std::string(change.name) + ": " + kind.name + " call " +
                                 std::to_string(n) +
                                 (persistent ? " fails from then on" : " fails once"));
                    ASSERT_LT(n, 50) << "the save never got past the fault";
                    // Start from the known state, on disk and in memory.
                    platform::clearFaults();
                    userData = UserDataFile();
                    ASSERT_EQ(
                        userData.load(platform::currentDirectory(), platform::messages(), errors),
                        0);  // its folder
                    ASSERT_EQ(userData.commit(startingData()), 0);
                    ASSERT_EQ(imageAfterRestart(userData), before);
                    platform::clearFaults();

                    platform::injectFault(kind.op, n, persistent);
                    const int result = change.run(db, userData, customers());
                    const long calls = platform::faultOpCount(kind.op);
                    const std::string inMemory = imageOf(userData.data());
                    platform::clearFaults();
                    ++attempts;

                    const std::string main = copyOnDisk(kUserDataTail);
                    const std::string backup = copyOnDisk(kUserDataBackupTail);
                    EXPECT_TRUE(main == before || main == after) << "user.dat holds neither state";
                    EXPECT_TRUE(backup == before || backup == after)
                        << "user.dat.bak holds neither state";
                    EXPECT_FALSE(temporaryFileInUserFolder());
                    if (result == 0) {
                        EXPECT_EQ(inMemory, after);
                        EXPECT_EQ(main, after);
                        EXPECT_EQ(imageAfterRestart(userData), after);
                    } else {
                        ASSERT_EQ(result, -1);
                        ++failedSaves;
                        EXPECT_EQ(inMemory, before) << "a failed save changed memory";
                        const std::string restarted = imageAfterRestart(userData);
                        EXPECT_TRUE(restarted == before || restarted == after)
                            << "the next start finds neither the state before nor after";
                    }
                    // The fault never came: this save met every call there is.
                    completed = calls < n;
                    if (completed) {
                        EXPECT_EQ(result, 0) << "a save that met no fault failed";
                    }
                }
            }
        }
    }
    EXPECT_GT(failedSaves, 0);
    std::printf("%d category saves with a fault, %d of them failed\n", attempts, failedSaves);
}

// The marketing store: user/10200.mif slot bytes as they lie in the file.
std::string slotBytes(std::uint32_t recordNo) {
    const std::string index = testing::readPlainFile("user/10200.mif");
    const std::size_t at = (recordNo - kFirstRecordNo) * 8;
    return at + 8 <= index.size() ? index.substr(at, 8) : std::string();
}

// The newest note of the company after closing and opening the store, "none" without one.
std::string noteAfterReopen(MarketingStore& marketing, std::uint32_t recordNo,
                            std::uint32_t total) {
    platform::clearFaults();
    marketing.close();
    EXPECT_EQ(marketing.open(platform::currentDirectory(), total), 0);
    MarketingRecord r;
    if (!marketing.load(recordNo, r)) return "none";
    EXPECT_EQ(r.header.recordNo, recordNo);
    EXPECT_EQ(r.header.entryLength,
              static_cast<std::int32_t>(kMarketingHeaderSize + r.note.size()));
    return r.note;
}

TEST_F(SaveFaultInjection, MarketingSaveFailsVisiblyAndLeavesTheSlotAtEveryFailingCall) {
    constexpr std::uint32_t kTotal = 16;
    const std::uint32_t firstSaved = kFirstRecordNo + 3;  // holds a record before the save
    const std::uint32_t neverSaved = kFirstRecordNo + 9;  // has none before the save
    int failedSaves = 0, attempts = 0;
    for (std::uint32_t company : {firstSaved, neverSaved}) {
        for (const FaultKind& kind : kFaultKinds) {
            for (bool persistent : {false, true}) {
                bool completed = false;
                for (long n = 1; !completed; ++n) {
                    SCOPED_TRACE(
                        std::string(company == firstSaved ? "saved company: " : "new company: ") +
                        kind.name + " call " + std::to_string(n) +
                        (persistent ? " fails from then on" : " fails once"));
                    ASSERT_LT(n, 50) << "the save never got past the fault";
                    platform::clearFaults();
                    marketing.close();
                    std::filesystem::remove("user/10200.mif");
                    std::filesystem::remove("user/10200.mmf");
                    ASSERT_EQ(marketing.open(platform::currentDirectory(), kTotal), 0);
                    ASSERT_EQ(marketing.save(firstSaved, "before", 1), 0);
                    const std::string before = company == firstSaved ? "before" : "none";
                    const std::string slotBefore = slotBytes(company);
                    const std::string otherSlot =
                        slotBytes(company == firstSaved ? neverSaved : firstSaved);

                    platform::injectFault(kind.op, n, persistent);
                    const int result = marketing.save(company, "after, a longer note", 2);
                    const long calls = platform::faultOpCount(kind.op);
                    platform::clearFaults();
                    ++attempts;

                    EXPECT_EQ(slotBytes(company == firstSaved ? neverSaved : firstSaved),
                              otherSlot);
                    if (result == 0) {
                        EXPECT_NE(slotBytes(company), slotBefore);
                        EXPECT_EQ(noteAfterReopen(marketing, company, kTotal),
                                  "after, a longer note");
                    } else {
                        // What the record dialog turns into "保存失败!".
                        ASSERT_EQ(result, -1);
                        ++failedSaves;
                        EXPECT_EQ(slotBytes(company), slotBefore) << "a failed save moved the slot";
                        EXPECT_EQ(noteAfterReopen(marketing, company, kTotal), before);
                        // The store goes on: the next save lands and chains to the old one.
                        ASSERT_EQ(marketing.save(company, "retried", 4), 0);
                        EXPECT_EQ(noteAfterReopen(marketing, company, kTotal), "retried");
                        const auto history = marketing.history(company);
                        ASSERT_EQ(history.size(), company == firstSaved ? 2u : 1u);
                        if (company == firstSaved) {
                            EXPECT_EQ(history[1].note, "before");
                        }
                    }
                    completed = calls < n;
                    if (completed) {
                        EXPECT_EQ(result, 0) << "a save that met no fault failed";
                    }
                }
            }
        }
    }
    EXPECT_GT(failedSaves, 0);
    std::printf("%d marketing saves with a fault, %d of them failed\n", attempts, failedSaves);
}

}  // namespace
}  // namespace zorvik
