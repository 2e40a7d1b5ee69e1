// The marketing store: index creation and extension, the journal entries a save appends,
// the time of change in UTC+8, the record range, and saves that fail without touching
// the slot.
#include "crm/marketing_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "db/scrambled_file_io.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

// In zorvik::testing, so the fixture's name (that of the tests) hides the class it tests.
namespace zorvik::testing {
namespace {

using platform::SystemTime;
using platform::toGbk;
using testing::readPlainFile;
using testing::ScopedTempDir;

// The record number of slot 0. Slot n belongs to kBase + n and starts at byte 8 * n of the index,
// so kBase + 3 is at byte 24.
constexpr std::uint32_t kBase = 11000001;

// The eight bytes of one index slot: where a company's newest entry starts in the journal and how
// long it is, header included. Slots are copied to and from the file as raw bytes, so the order
// and width of these two fields must match the file. A new index holds (-1, 0), an extended one
// (0, 0), and both mean no record.
struct SlotValue {
    std::int32_t offset, length;
    bool operator==(const SlotValue&) const = default;
};

// The tests open the store on the current directory but read its files back under dir.path(), so
// both must name the same folder.
class MarketingStore : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories("user");
        platform::clearFaults();
        // 01:02:03 UTC is stored as 09:02:03 of the same day, which makes the time fields of a
        // saved entry predictable.
        platform::setClockOverride([] { return SystemTime{2026, 5, 6, 1, 2, 3, 0}; });
    }
    // Faults and the clock are set through free functions, not members, so they would carry over
    // into the next test if they were not reset here.
    void TearDown() override {
        marketing.close();
        platform::clearFaults();
        platform::setClockOverride({});
    }
    // Reads the file afresh on each call, also while the store is open, so a test sees a slot as
    // soon as a save has changed it.
    std::string indexFile() const { return readPlainFile(dir.path() + "/user/10200.mif"); }
    std::string journalPath() const { return dir.path() + "/user/10200.mmf"; }
    // Undoes the scrambling by running the same function over the raw bytes, so offsets in the
    // result equal offsets in the file.
    std::string journal() const {
        std::string j = readPlainFile(journalPath());
        scrambleBuffer(j.data(), static_cast<int>(j.size()));
        return j;
    }
    // The number must have a slot in the index: the copy has no range check of its own.
    SlotValue slot(std::uint32_t recordNo) const {
        const std::string index = indexFile();
        SlotValue v{};
        std::memcpy(&v, index.data() + 8 * (recordNo - kBase), 8);
        return v;
    }
    // The journal() temporary lives until the end of the full expression, so its bytes are still
    // there while they are copied. A whole header must follow `offset`.
    MarketingEntryHeader headerAt(std::size_t offset) const {
        MarketingEntryHeader h;
        std::memcpy(&h, journal().data() + offset, sizeof h);
        return h;
    }
    // Declared before the store, so it is destroyed after it and the folder outlasts the store's
    // open files.
    ScopedTempDir dir;
    zorvik::MarketingStore marketing;  // the store under test, on dir
};

// Valid indexes are 0 to 8, and their order matters because an entry stores the status as a
// number. Either side of the range gives an empty name.
TEST_F(MarketingStore, NineStatusesInOrder) {
    EXPECT_EQ(marketingStatusCount(), 9);
    const char* expected[] = {"未联系", "成功联系", "空号",     "错号",      "关机",
                              "停机",   "无人接",   "语音信箱", "不在服务区"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(marketingStatusName(i), toGbk(expected[i]));
        // The limit is in GBK bytes, two to a Chinese character: the longest name here, five
        // characters, takes 10.
        EXPECT_LE(marketingStatusName(i).size(), 15u);
    }
    EXPECT_EQ(marketingStatusName(9), "");
    EXPECT_EQ(marketingStatusName(-1), "");
}

// The journal comes into being with the first save, so load and history must cope with its
// absence.
TEST_F(MarketingStore, FirstOpenCreatesAnIndexOfEmptySlotsAndNoJournal) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 50), 0);
    const std::string index = indexFile();
    // 50 slots of 8 bytes.
    ASSERT_EQ(index.size(), 400u);
    for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(slot(kBase + i), (SlotValue{-1, 0})) << i;
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    MarketingRecord r;
    EXPECT_FALSE(marketing.load(kBase, r));
    EXPECT_TRUE(marketing.history(kBase).empty());
}

// SetUp has already made the folder, so it is removed first. Three slots give 24 bytes.
TEST_F(MarketingStore, OpenCreatesAMissingUserFolder) {
    std::filesystem::remove_all("user");
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 3), 0);
    EXPECT_EQ(indexFile().size(), 24u);
}

TEST_F(MarketingStore, FirstSaveAppendsTheFirstEntryAndPointsTheSlotAtIt) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
    // In GBK this is 10 + 2 + 6 = 18 bytes, line break included, so the entry is 44 + 18 = 62
    // bytes long.
    const std::string note = toGbk("第一次联系\r\n再联系");
    ASSERT_EQ(marketing.save(kBase + 3, note, 1), 0);

    const std::string j = journal();
    ASSERT_EQ(j.size(), 44 + note.size());
    EXPECT_NE(readPlainFile(journalPath()).substr(44), note);  // scrambled on disk
    const MarketingEntryHeader h = headerAt(0);
    // The previous offset and length are the slot's values from before the save, here those of an
    // empty slot.
    EXPECT_EQ(h.prevOffset, -1);
    EXPECT_EQ(h.prevLength, 0);
    EXPECT_EQ(h.recordNo, kBase + 3);
    EXPECT_EQ(h.entryOffset, 0);
    EXPECT_EQ(h.entryLength, static_cast<std::int32_t>(44 + note.size()));
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.year, 2026);
    EXPECT_EQ(h.month, 5);
    EXPECT_EQ(h.day, 6);
    EXPECT_EQ(h.hour, 9);
    EXPECT_EQ(h.minute, 2);
    EXPECT_EQ(h.second, 3);
    // Built with an explicit length, since a zero byte would otherwise end the string and hide
    // whatever follows it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.reserved), 13), std::string(13, '\0'));
    EXPECT_EQ(j.substr(44), note);
    EXPECT_EQ(slot(kBase + 3), (SlotValue{0, static_cast<std::int32_t>(44 + note.size())}));

    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase + 3, r));
    EXPECT_EQ(r.note, note);
    EXPECT_EQ(r.header.status, 1);
    EXPECT_FALSE(marketing.load(kBase + 4, r));
}

// Entries of different companies share one journal. "one" takes bytes 0 to 46 (44 + 3), "other"
// the 49 bytes from 47, and "two!" starts at 96. Its link leads back to offset 0, skipping the
// other company's entry.
TEST_F(MarketingStore, SecondSaveChainsToTheFirst) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
    ASSERT_EQ(marketing.save(kBase, "one", 1), 0);
    ASSERT_EQ(marketing.save(kBase + 1, "other", 2), 0);
    ASSERT_EQ(marketing.save(kBase, "two!", 6), 0);
    const MarketingEntryHeader h = headerAt(47 + 49);
    EXPECT_EQ(h.prevOffset, 0);
    EXPECT_EQ(h.prevLength, 47);
    EXPECT_EQ(h.entryOffset, 96);
    EXPECT_EQ(h.entryLength, 48);
    EXPECT_EQ(slot(kBase), (SlotValue{96, 48}));
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase, r));
    EXPECT_EQ(r.note, "two!");
    EXPECT_EQ(r.header.status, 6);
}

// The shortest entry is the 44-byte header. It still counts as a record, so load succeeds with an
// empty note, unlike for an empty slot.
TEST_F(MarketingStore, EmptyNoteIsAHeaderOnlyEntry) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 5), 0);
    ASSERT_EQ(marketing.save(kBase + 4, "", 0), 0);
    EXPECT_EQ(journal().size(), 44u);
    EXPECT_EQ(slot(kBase + 4), (SlotValue{0, 44}));
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase + 4, r));
    EXPECT_EQ(r.note, "");
}

// With n = 7 the valid numbers are 11000001 to 11000007. The numbers tried are the nearest
// neighbours on both sides and the ends of the unsigned range, where 0 - kBase would wrap round to
// 4283967295.
TEST_F(MarketingStore, OnlyNumbersOfTheDatabaseHaveRecords) {
    constexpr std::uint32_t n = 7;
    ASSERT_EQ(marketing.open(platform::currentDirectory(), n), 0);
    MarketingRecord r;
    EXPECT_EQ(marketing.save(11000000, "x", 0), -1);
    EXPECT_EQ(marketing.save(11000001 + n, "x", 0), -1);
    EXPECT_EQ(marketing.save(0, "x", 0), -1);
    EXPECT_EQ(marketing.save(0xffffffffu, "x", 0), -1);
    EXPECT_FALSE(marketing.load(11000000, r));
    EXPECT_FALSE(marketing.load(11000001 + n, r));
    // Must come before the accepted save below, which creates the journal: a refused save leaves
    // no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(journalPath()));
    EXPECT_EQ(marketing.save(11000000 + n, "last", 0), 0);
    EXPECT_TRUE(marketing.load(11000000 + n, r));
}

// A store not yet opened and one closed again behave alike.
TEST_F(MarketingStore, ClosedStoreHasNoRecordsAndRefusesSaves) {
    MarketingRecord r;
    EXPECT_FALSE(marketing.load(kBase, r));
    EXPECT_EQ(marketing.save(kBase, "x", 0), -1);
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 3), 0);
    ASSERT_EQ(marketing.save(kBase, "x", 0), 0);
    marketing.close();
    EXPECT_FALSE(marketing.isOpen());
    EXPECT_FALSE(marketing.load(kBase, r));
    EXPECT_EQ(marketing.save(kBase, "y", 0), -1);
}

// Two stores of one folder never write its index at once: the second cannot open while the
// first is open, and then reads what the first saved.
TEST_F(MarketingStore, ASecondStoreOfTheFolderOpensOnlyOnceTheFirstIsClosed) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 5), 0);
    zorvik::MarketingStore second;
    // The failed open leaves `second` closed but usable: the same object opens further down, once
    // the first store has let go.
    EXPECT_EQ(second.open(platform::currentDirectory(), 5), -1);
    EXPECT_FALSE(second.isOpen());
    ASSERT_EQ(marketing.save(kBase, "first", 1), 0);
    marketing.close();
    ASSERT_EQ(second.open(platform::currentDirectory(), 5), 0);
    MarketingRecord r;
    ASSERT_TRUE(second.load(kBase, r));
    EXPECT_EQ(r.note, "first");
}

TEST_F(MarketingStore, RecordsSurviveCloseAndReopen) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 4), 0);
    ASSERT_EQ(marketing.save(kBase + 2, "kept", 3), 0);
    marketing.close();
    EXPECT_EQ(slot(kBase + 2), (SlotValue{0, 48}));  // the mapping reached the file
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 4), 0);
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase + 2, r));
    EXPECT_EQ(r.note, "kept");
    EXPECT_EQ(slot(kBase), (SlotValue{-1, 0}));  // an existing index is not refilled
}

// Going from 10 to 25 companies lengthens the index from 80 to 200 bytes. The added slots are
// zero-filled, not (-1, 0), while the old ones keep their values. Offset 0 is also where the
// journal's first entry lies, so it is the length of 0 that marks such a slot as empty.
TEST_F(MarketingStore, IndexOfAGrownDatabaseIsExtendedWithEmptySlots) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
    ASSERT_EQ(marketing.save(kBase + 9, "old", 2), 0);
    marketing.close();
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 25), 0);
    EXPECT_EQ(indexFile().size(), 200u);
    for (std::uint32_t i = 10; i < 25; ++i) EXPECT_EQ(slot(kBase + i), (SlotValue{0, 0})) << i;
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(slot(kBase + i), (SlotValue{-1, 0})) << i;
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase + 9, r));
    EXPECT_EQ(r.note, "old");
    EXPECT_FALSE(marketing.load(kBase + 10, r));  // (0, 0) means no record
    EXPECT_TRUE(marketing.history(kBase + 24).empty());
    ASSERT_EQ(marketing.save(kBase + 24, "new", 1), 0);
    // The journal so far holds only "old", 44 + 3 = 47 bytes.
    const MarketingEntryHeader h = headerAt(47);
    EXPECT_EQ(h.prevOffset, 0);  // the slot's values before the save, as they stood
    EXPECT_EQ(h.prevLength, 0);
    ASSERT_TRUE(marketing.load(kBase + 24, r));
    EXPECT_EQ(r.note, "new");
    // The link's offset 0 is where the entry of kBase + 9 lies, but its length of 0 ends the
    // chain, so that entry doesn't show up in this company's history.
    EXPECT_EQ(marketing.history(kBase + 24).size(), 1u);
}

// The time of change is UTC + 8 hours, carried across midnight into the next day, month
// and year, with leap years.
TEST_F(MarketingStore, TimeOfChangeCarriesIntoDayMonthAndYear) {
    // The UTC time the clock gives, then the local time the entry must hold.
    struct Case {
        SystemTime utc;
        int year, month, day, hour, minute, second;
    };
    // 20:30 plus 8 hours is 28:30, thus 4:30 on the next day. 15:59:59 is the last second that
    // stays within its day, and the 999 in its last field must not round it up; 16:00:00 is the
    // first to carry. 2000 is a leap year because 400 divides it, while 2100 is not.
    const Case cases[] = {
        {{2026, 12, 31, 20, 30, 5, 0}, 2027, 1, 1, 4, 30, 5},
        {{2026, 12, 31, 15, 59, 59, 999}, 2026, 12, 31, 23, 59, 59},
        {{2026, 12, 31, 16, 0, 0, 0}, 2027, 1, 1, 0, 0, 0},
        {{2026, 6, 30, 23, 59, 59, 0}, 2026, 7, 1, 7, 59, 59},
        {{2026, 1, 31, 18, 0, 0, 0}, 2026, 2, 1, 2, 0, 0},
        {{2024, 2, 28, 16, 0, 0, 0}, 2024, 2, 29, 0, 0, 0},
        {{2024, 2, 29, 16, 0, 0, 0}, 2024, 3, 1, 0, 0, 0},
        {{2023, 2, 28, 16, 0, 0, 0}, 2023, 3, 1, 0, 0, 0},
        {{2000, 2, 28, 17, 0, 0, 0}, 2000, 2, 29, 1, 0, 0},
        {{2100, 2, 28, 17, 0, 0, 0}, 2100, 3, 1, 1, 0, 0},
        {{2026, 4, 30, 22, 10, 0, 0}, 2026, 5, 1, 6, 10, 0},
        {{2026, 5, 5, 10, 0, 0, 0}, 2026, 5, 5, 18, 0, 0},
    };
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.utc.year) + "-" + std::to_string(c.utc.month) + "-" +
                     std::to_string(c.utc.day) + " " + std::to_string(c.utc.hour));
        // The closure holds its own copy of the time, as the override stays set after this round
        // of the loop.
        platform::setClockOverride([t = c.utc] { return t; });
        // Every case saves to the same company, and load returns the newest entry, the one just
        // written.
        ASSERT_EQ(marketing.save(kBase, "t", 0), 0);
        MarketingRecord r;
        ASSERT_TRUE(marketing.load(kBase, r));
        EXPECT_EQ(r.header.year, c.year);
        EXPECT_EQ(r.header.month, c.month);
        EXPECT_EQ(r.header.day, c.day);
        EXPECT_EQ(r.header.hour, c.hour);
        EXPECT_EQ(r.header.minute, c.minute);
        EXPECT_EQ(r.header.second, c.second);
    }
}

// A save whose append fails (here: half the entry written, as on a full disk) returns -1
// and leaves the slot alone; the next save goes to the journal's real end.
TEST_F(MarketingStore, FailedAppendLeavesTheSlotAndLaterSavesStillWork) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 4), 0);
    ASSERT_EQ(marketing.save(kBase, "first", 1), 0);  // 49 bytes
    const SlotValue before = slot(kBase);

    // Nothing clears the faults between the saves, yet "third" succeeds below: each fault spoils
    // one save only.
    platform::injectFault(platform::FileOp::write, 1, false);
    EXPECT_EQ(marketing.save(kBase, "second note", 2), -1);
    EXPECT_EQ(slot(kBase), before);
    // A whole entry would be 44 + 11 = 55 bytes, ending at 104.
    const std::size_t torn = journal().size();
    EXPECT_GT(torn, 49u);  // the torn half is there, unreferenced

    platform::injectFault(platform::FileOp::sync, 1, false);
    EXPECT_EQ(marketing.save(kBase, "not durable", 2), -1);
    EXPECT_EQ(slot(kBase), before);
    // Measured rather than computed, since the next entry must start wherever the failed saves
    // left the end of the file.
    const std::size_t afterSyncFailure = journal().size();

    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kBase, r));
    EXPECT_EQ(r.note, "first");

    ASSERT_EQ(marketing.save(kBase, "third", 3), 0);
    // The slot still says 0 and 49, so an offset worked out from it would land in the torn bytes.
    // The entry has to go by the file's actual size.
    const MarketingEntryHeader h = headerAt(afterSyncFailure);
    EXPECT_EQ(h.entryOffset, static_cast<std::int32_t>(afterSyncFailure));
    // The link names the last save that succeeded, which keeps both failed entries out of the
    // history.
    EXPECT_EQ(h.prevOffset, 0);
    EXPECT_EQ(h.prevLength, 49);
    ASSERT_TRUE(marketing.load(kBase, r));
    EXPECT_EQ(r.note, "third");
    // Newest first: "third", then "first".
    const auto history = marketing.history(kBase);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].note, "first");
}

TEST_F(MarketingStore, SlotPointingPastTheJournalReadsAsNoRecord) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 2), 0);
    ASSERT_EQ(marketing.save(kBase, "abc", 1), 0);
    marketing.close();
    // Point slot 1 past the end of the journal and slot 0 at a huge length.
    std::string index = indexFile();
    // The journal is 47 bytes long. `past` starts inside it but would end at 1040, so checking the
    // offset alone is not enough. `huge` has a valid offset and the largest length the field can
    // hold.
    const SlotValue past{40, 1000}, huge{0, 0x7fffffff};
    std::memcpy(index.data() + 8, &past, 8);
    std::memcpy(index.data(), &huge, 8);
    // Written while the store is closed, and with the size unchanged, so the reopening has no
    // slots to add.
    testing::writePlainFile(dir.path() + "/user/10200.mif", index);
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 2), 0);
    MarketingRecord r;
    EXPECT_FALSE(marketing.load(kBase, r));
    EXPECT_FALSE(marketing.load(kBase + 1, r));
    EXPECT_TRUE(marketing.history(kBase + 1).empty());
}

// A damaged slot that names another company's entry, or bytes inside an entry, reads as no
// record: the dialog never shows another company's note or a note made of header bytes.
TEST_F(MarketingStore, SlotNamingAnotherEntryOrItsMiddleReadsAsNoRecord) {
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 3), 0);
    ASSERT_EQ(marketing.save(kBase, "first company", 1), 0);       // 0, 57
    ASSERT_EQ(marketing.save(kBase + 1, "second company", 2), 0);  // 57, 58
    marketing.close();
    std::string index = indexFile();
    // Both ranges lie within the journal's 115 bytes and are longer than a header, so bounds alone
    // can't reject them. `others` is a complete entry whose header gives another record number;
    // `middle` covers bytes 61 to 110, where no header starts.
    const SlotValue others{0, 57}, middle{57 + 4, 50};
    std::memcpy(index.data() + 8, &others, 8);
    std::memcpy(index.data() + 16, &middle, 8);
    testing::writePlainFile(dir.path() + "/user/10200.mif", index);
    ASSERT_EQ(marketing.open(platform::currentDirectory(), 3), 0);
    MarketingRecord r;
    // Set beforehand to show that a failed load leaves the caller's record as it was.
    r.note = "untouched";
    EXPECT_FALSE(marketing.load(kBase + 1, r));
    EXPECT_FALSE(marketing.load(kBase + 2, r));
    EXPECT_EQ(r.note, "untouched");
    // The damage stays confined to its slots: the company whose slot is intact still loads.
    ASSERT_TRUE(marketing.load(kBase, r));
    EXPECT_EQ(r.note, "first company");
}

}  // namespace
}  // namespace zorvik::testing
