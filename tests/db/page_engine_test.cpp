// The page engine on real fixture databases: pages, moves, edge sets and record validity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/locator_checksum.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::ScopedTempDir;
using testing::writeNumberedDatabase;

// The number of the first record the fixture writes. Later ones go up by one, so the record at
// position i has the number kBase + i.
constexpr std::uint32_t kBase = 11000001;

// Record numbers shown in a page, up to the first empty slot; also checks the rest is empty.
std::vector<std::uint32_t> pageNumbers(const CompanyRecord* page) {
    std::vector<std::uint32_t> out;
    int i = 0;
    for (; i < kPageSize && page[i].recordNo != 0; ++i) out.push_back(page[i].recordNo);
    // Goes on from where the first loop stopped, so a record left over behind the end of a short
    // page is reported and not silently ignored.
    for (; i < kPageSize; ++i) EXPECT_EQ(page[i].recordNo, 0u) << "slot " << i << " after the end";
    return out;
}

std::vector<std::uint32_t> range(std::uint32_t from, int n) {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(from + static_cast<std::uint32_t>(i));
    return v;
}

// Members are destroyed in reverse order, so the database state is gone before its temporary
// folder. Keep `dir` first: the fixture is written through paths relative to it.
class PageEngine : public ::testing::Test {
  protected:
    // May be called more than once in a test; a later call rewrites the files and opens them with
    // the same `db`. A failed ASSERT here returns from this helper, not from the test.
    void open(int records, int files = 1) {
        writeNumberedDatabase(records, files);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
        ASSERT_EQ(db.openStatus(), 1);
    }
    ScopedTempDir dir;
    ErrorSlot errors;  // what the open and the loads record
    DatabaseState db;
};

TEST_F(PageEngine, OpensAndMovesThroughFourPages) {
    open(95, 2);
    EXPECT_EQ(db.recordTotal(), 95u);
    EXPECT_EQ(db.databaseName(), "88001");
    // 95 records make three pages of 30 and a last one of 5, so page n starts at kBase + 30 * (n -
    // 1).
    EXPECT_EQ(db.pageCount(), 4);
    EXPECT_EQ(db.currentPageNo(), 1);
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase, 30));

    EXPECT_EQ(pageNumbers(db.goNextPage()), range(kBase + 30, 30));
    EXPECT_EQ(db.currentPageNo(), 2);
    EXPECT_EQ(pageNumbers(db.goNextPage()), range(kBase + 60, 30));
    // Jumps from page 3 to page 4. The check after it shows that the current page follows the
    // pointer the move returned.
    EXPECT_EQ(pageNumbers(db.goLastPage()), range(kBase + 90, 5));
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase + 90, 5));
    EXPECT_EQ(db.currentPageNo(), 4);
    EXPECT_EQ(pageNumbers(db.goPreviousPage()), range(kBase + 60, 30));
    EXPECT_EQ(pageNumbers(db.goPreviousPage()), range(kBase + 30, 30));
    EXPECT_EQ(pageNumbers(db.goFirstPage()), range(kBase, 30));
    // After a jump, the neighbours must be those of the new page. Going back and forward from page
    // 3 would show pages left from an earlier position.
    EXPECT_EQ(pageNumbers(db.goToPage(3)), range(kBase + 60, 30));
    EXPECT_EQ(pageNumbers(db.goPreviousPage()), range(kBase + 30, 30));
    EXPECT_EQ(pageNumbers(db.goToPage(3)), range(kBase + 60, 30));
    EXPECT_EQ(pageNumbers(db.goNextPage()), range(kBase + 90, 5));
}

// The checksum taken on its own thread at the open is that of the locators opened, and a
// second open takes the new ones'.
TEST_F(PageEngine, TheLocatorsChecksumIsTheOpenedLocators) {
    open(95, 2);
    const std::uint64_t first = db.wholeDatabaseChecksum();
    EXPECT_EQ(first, locatorChecksum(db.wholeDatabaseLocators(), 95));
    EXPECT_EQ(db.wholeDatabaseChecksum(), first);  // asked again: the same
    open(40, 2);
    EXPECT_EQ(db.wholeDatabaseCount(), 40);
    EXPECT_EQ(db.wholeDatabaseChecksum(), locatorChecksum(db.wholeDatabaseLocators(), 40));
    // The second database is a shorter run of the same numbers, so a checksum kept from the first
    // open would show up here.
    EXPECT_NE(db.wholeDatabaseChecksum(), first);
}

TEST_F(PageEngine, GoToPageOutsideTheSetChangesNothing) {
    open(95);
    db.goToPage(2);
    // With four pages, 0 and -1 lie below the range and 5 just above it. A refused jump returns
    // null and keeps both the page number and the records shown.
    for (int n : {0, -1, 5}) {
        EXPECT_EQ(db.goToPage(n), nullptr) << n;
        EXPECT_EQ(db.currentPageNo(), 2);
        EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase + 30, 30));
    }
    EXPECT_EQ(pageNumbers(db.goToPage(4)), range(kBase + 90, 5));  // the page count: last page copy
    EXPECT_EQ(pageNumbers(db.goToPage(1)), range(kBase, 30));
}

TEST_F(PageEngine, SetCurrentPageNoClamps) {
    open(95);
    // Page numbers outside 1 to 4 are moved to the nearer end, unlike in goToPage, which refuses
    // them: 0 becomes 1 and 9 becomes 4.
    db.setCurrentPageNo(0);
    EXPECT_EQ(db.currentPageNo(), 1);
    db.setCurrentPageNo(9);
    EXPECT_EQ(db.currentPageNo(), 4);
    db.setCurrentPageNo(3);
    EXPECT_EQ(db.currentPageNo(), 3);
}

// A database size with the number of pages and the length of the last page it must give. 30
// records fill one page exactly, and 31 need a second page for a single record.
struct EdgeSet {
    int records;
    int pages;
    int lastPageRecords;
};

class PageEngineEdgeSets : public ::testing::TestWithParam<EdgeSet> {};

TEST_P(PageEngineEdgeSets, PageCountsAndLastPage) {
    const EdgeSet e = GetParam();
    ScopedTempDir dir;
    // An empty database is written without a data file, so the open must also accept a file count
    // of 0.
    writeNumberedDatabase(e.records, e.records == 0 ? 0 : 1);
    DatabaseState db;
    ErrorSlot errors;
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
    EXPECT_EQ(db.pageCount(), e.pages);
    EXPECT_EQ(db.currentPageNo(), e.pages == 0 ? 0 : 1);
    EXPECT_EQ(pageNumbers(db.currentPageRecords()).size(),
              static_cast<size_t>(std::min(e.records, 30)));
    // For an empty set the moves still return a page, whose slots are all empty, and not null;
    // pageNumbers reads through the pointer without a check. With a single page, the last page and
    // the first are the same.
    EXPECT_EQ(pageNumbers(db.goLastPage()).size(), static_cast<size_t>(e.lastPageRecords));
    EXPECT_EQ(pageNumbers(db.goFirstPage()).size(), static_cast<size_t>(std::min(e.records, 30)));
}

INSTANTIATE_TEST_SUITE_P(Sets, PageEngineEdgeSets,
                         ::testing::Values(EdgeSet{0, 0, 0}, EdgeSet{30, 1, 30}, EdgeSet{31, 2, 1},
                                           EdgeSet{7, 1, 7}));

TEST_F(PageEngine, EmptyResultSetHasNoPages) {
    open(40);
    RecordLocator* list = allocateLocatorList(0);
    db.installRecordSet(makeResultSet(list, 0));
    EXPECT_EQ(db.pageCount(), 0);
    EXPECT_EQ(db.currentPageNo(), 0);
    EXPECT_TRUE(pageNumbers(db.currentPageRecords()).empty());
    EXPECT_TRUE(pageNumbers(db.goFirstPage()).empty());
}

TEST_F(PageEngine, RecordNoLongerMatchingItsLocatorEndsThePage) {
    // Written without open(), because the data file must be changed before the database is opened
    // and its first page read.
    writeNumberedDatabase(40);
    // Change the fourth record's number on disk, as if the data file had been replaced.
    std::string data = testing::readPlainFile("data/part0.dat");
    // Applied to the scrambled bytes from disk, this gives the plain ones; writeWholeScrambled
    // scrambles them again below.
    scrambleBuffer(data.data(), static_cast<int>(data.size()));
    std::uint32_t other = 99999999;
    // Skips three whole records to reach the number of the fourth. Its locator still has the old
    // number, so the page ends after three records although the 36 behind it are intact.
    std::memcpy(data.data() + 3 * kRecordSize + offsetof(CompanyRecord, recordNo), &other, 4);
    writeWholeScrambled("data/part0.dat", data.data(), static_cast<std::int64_t>(data.size()));
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase, 3));
}

TEST_F(PageEngine, DroppedLocatorEndsThePage) {
    open(40);
    RecordLocator* list = allocateLocatorList(5);
    for (int i = 0; i < 5; ++i) list[i] = *db.locatorAt(i);
    // The third of five locators is marked as dropped. The two behind it are still good but are
    // not shown, since a page ends at its first unusable record.
    list[2].liveFlag = 0;
    db.installRecordSet(makeResultSet(list, 5));
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase, 2));
}

TEST_F(PageEngine, LocatorsOutsideTheNameTableReadNothing) {
    open(40);
    RecordLocator* list = allocateLocatorList(3);
    list[0] = *db.locatorAt(0);
    list[1] = *db.locatorAt(1);
    list[1].fileNo = 7;  // no such slot
    list[2] = *db.locatorAt(2);
    db.installRecordSet(makeResultSet(list, 3));
    // The bad file number ends the page after the first record, so the good third locator is not
    // reached. readRecord is then called directly, to show that a negative number is refused with
    // -1 as well.
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase, 1));
    CompanyRecord r{};
    RecordLocator neg = *db.locatorAt(0);
    neg.fileNo = -1;
    EXPECT_EQ(db.readRecord(&r, neg), -1);
}

TEST_F(PageEngine, BrowseWholeDatabaseReturnsFromAResultSet) {
    open(95);
    platform::recordingMessages().clear();
    // With the whole database already current, nothing changes: the call returns 0 and says so in
    // a message. After a result set has been installed, it returns 1 instead.
    EXPECT_EQ(db.browseWholeDatabase(platform::messages()), 0);
    EXPECT_EQ(platform::recordingMessages().lastMessage(),
              platform::toGbk("当前已是全数据库浏览。"));

    // Locators are copied from positions 40 and 41, so the page must show kBase + 40 and kBase +
    // 41.
    RecordLocator* list = allocateLocatorList(2);
    list[0] = *db.locatorAt(40);
    list[1] = *db.locatorAt(41);
    db.installRecordSet(makeResultSet(list, 2));
    EXPECT_FALSE(db.wholeDatabaseIsCurrent());
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase + 40, 2));
    EXPECT_EQ(db.browseWholeDatabase(platform::messages()),
              1);  // frees the result list (checked by the sanitizers)
    EXPECT_TRUE(db.wholeDatabaseIsCurrent());
    EXPECT_EQ(db.resultCount(), 95);
    EXPECT_EQ(pageNumbers(db.currentPageRecords()), range(kBase, 30));
}

TEST_F(PageEngine, ReinstallingTheCurrentArrayKeepsIt) {
    open(95);
    RecordLocator* list = allocateLocatorList(50);
    for (int i = 0; i < 50; ++i) list[i] = *db.locatorAt(i);
    db.installRecordSet(makeResultSet(list, 50));
    // Narrow in place to positions 1 and 3, as a keyword search does, and install again.
    list[0] = list[1];
    // The order matters: list[1] has to be copied to the front before it is overwritten here. The
    // other way round, both places would hold position 3.
    list[1] = list[3];
    db.installRecordSet(makeResultSet(list, 2));
    // The installed array is the one already current, so installing it must not free it as the old
    // set; the pointer stays the same and just the count drops from 50 to 2.
    EXPECT_EQ(db.currentLocators(), list);
    EXPECT_EQ(pageNumbers(db.currentPageRecords()),
              (std::vector<std::uint32_t>{kBase + 1, kBase + 3}));
}

TEST_F(PageEngine, ViewModeIsLeftToCallers) {
    open(40);
    // Set before the install, so the check afterwards would catch installRecordSet changing the
    // mode.
    db.setViewMode(kViewSearchResult);
    RecordLocator* list = allocateLocatorList(1);
    list[0] = *db.locatorAt(0);
    db.installRecordSet(makeResultSet(list, 1));
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
}

TEST_F(PageEngine, TruncatedDataFileOnlyShortensPages) {
    open(95);
    // Page 2 must be fully read before the file is cut. Without this wait, the 30 records expected
    // from the next move would depend on timing.
    db.waitForReadAhead();
    // The data file shrinks under the open database: reads stop, nothing crashes.
    ASSERT_EQ(::truncate("data/part0.dat", kRecordSize * 35 + 100), 0);
    EXPECT_EQ(pageNumbers(db.goNextPage()).size(), 30u);  // read ahead before the cut
    // Page 3 starts at position 60, beyond the 35 whole records left, so it is empty. Page 2 is
    // then read from disk again: positions 30 to 34 are whole and position 35 is the partial one,
    // which makes six.
    EXPECT_EQ(pageNumbers(db.goToPage(3)).size(), 0u);
    // 35 whole records and the head of the 36th, whose part read succeeds with what exists.
    EXPECT_EQ(pageNumbers(db.goToPage(2)).size(), 6u);
}

}  // namespace
}  // namespace zorvik
