// Category operations on a real fixture database: results, messages, fields written, the
// files after every change, and changes that are not saved are not made.
#include "crm_fixture.h"

namespace zorvik {
namespace {

using testing::CrmFixture;
using testing::kFirstNo;

using CategoryOperations = CrmFixture;

// Checks the category functions on three sides at once: the user data in memory, the view and
// record set of the open database, and the main and backup user files. The fixture gives each test
// 100 companies and five categories, and `nums()` turns offsets into record numbers counted from
// `kFirstNo`. Success is 0, a refused duplicate 1 and a failure -1, but `classifyResults` returns
// how many companies it newly filed. The tests that read raw bytes first unscramble the main file,
// which holds 20 bytes, then a 40-byte row per category, then the 12-byte entries.
std::vector<std::uint32_t> nums(std::initializer_list<std::uint32_t> offsets) {
    std::vector<std::uint32_t> out;
    for (auto o : offsets) out.push_back(kFirstNo + o);
    return out;
}

// The five loaded categories hold indexes 0 to 4, so the new one must land at index 5. Success
// shows no message; only a refusal does.
TEST_F(CategoryOperations, AddAppendsANewEmptyCategory) {
    EXPECT_EQ(addCategory(userData, customers(), gbk("老客户"), platform::messages()), 0);
    ASSERT_EQ(userData.categoryCount(), 6);
    EXPECT_EQ(userData.categoryAt(5)->name, gbk("老客户"));
    EXPECT_TRUE(userData.categoryAt(5)->entries.empty());
    EXPECT_TRUE(messages().messages().empty());
    expectFilesMatchMemory();
    // Six category rows and no entries: 20 + 6 * 40 = 260 bytes.
    EXPECT_EQ(mainFile().size(), 260u);
}

// A duplicate name returns 1, not -1, and tells the user why. The raw file bytes are compared, so
// even an unwanted change to a single byte would show.
TEST_F(CategoryOperations, AddingAnExistingNameIsRefused) {
    const std::string before = mainFile();
    EXPECT_EQ(addCategory(userData, customers(), gbk("重要客户"), platform::messages()), 1);
    EXPECT_EQ(messages().messages(), std::vector<std::string>{gbk("此客户类别名称已存在。")});
    EXPECT_EQ(userData.categoryCount(), 5);
    EXPECT_EQ(mainFile(), before);
}

TEST_F(CategoryOperations, LongNamesAreCutTo31BytesAndTheCutNameIsUnique) {
    // GBK stores each of these 20 characters in two bytes, so a cut at 31 bytes keeps 15 whole
    // characters and the first byte of the 16th.
    const std::string forty = gbk("一二三四五六七八九十一二三四五六七八九十");  // 40 bytes
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(addCategory(userData, customers(), forty, platform::messages()), 0);
    EXPECT_EQ(userData.categoryAt(5)->name,
              forty.substr(0, 31));  // the cut falls inside a character
    EXPECT_NE(userData.findCategory(forty.substr(0, 31)), nullptr);
    expectFilesMatchMemory();

    // The name is cut before it is compared. The 40-byte name and the 34-byte one both shrink to
    // the same stored 31 bytes, so both are duplicates; comparing the uncut text would let them in
    // twice.
    EXPECT_EQ(addCategory(userData, customers(), forty, platform::messages()), 1);
    EXPECT_EQ(addCategory(userData, customers(), forty.substr(0, 31) + "xyz", platform::messages()),
              1);
    EXPECT_EQ(messages().messages().size(), 2u);
    EXPECT_EQ(userData.categoryCount(), 6);
    // 30 bytes are exactly 15 characters, one byte shorter than the stored name. A shared
    // beginning is not enough to make a duplicate.
    EXPECT_EQ(addCategory(userData, customers(), forty.substr(0, 30), platform::messages()),
              0);  // a different stored name
}

// Case and trailing spaces count, so three of the four names are new and 5 + 3 = 8 categories
// remain. Only the exact repeat of "abc" is refused.
TEST_F(CategoryOperations, NamesAreComparedByteForByte) {
    EXPECT_EQ(addCategory(userData, customers(), "abc", platform::messages()), 0);
    EXPECT_EQ(addCategory(userData, customers(), "ABC", platform::messages()), 0);
    EXPECT_EQ(addCategory(userData, customers(), "abc ", platform::messages()), 0);
    EXPECT_EQ(addCategory(userData, customers(), "abc", platform::messages()), 1);
    EXPECT_EQ(userData.categoryCount(), 8);
}

// Filing is unique within one category, not across categories. The second attempt returns 1 with a
// message and leaves both the entry list and the file alone.
TEST_F(CategoryOperations, FilingOneCompanyTwice) {
    const RecordLocator loc = locatorOf(kFirstNo + 7);
    EXPECT_EQ(classifyRecord(userData, customers(), loc, gbk("普通客户"), platform::messages()), 0);
    expectFilesMatchMemory();
    // Taken after the first filing, so the later comparison covers the refused attempt alone.
    const std::string before = mainFile();
    EXPECT_EQ(classifyRecord(userData, customers(), loc, gbk("普通客户"), platform::messages()), 1);
    EXPECT_EQ(messages().messages(),
              std::vector<std::string>{gbk("此记录已归类，请选择其它记录!")});
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("普通客户"))), nums({7}));
    EXPECT_EQ(mainFile(), before);
    // `numbersOf` looks at `recordNo` only. Comparing the whole stored locator shows that the
    // fields which say where the record lies were kept as well.
    const RecordLocator stored = userData.findCategory(gbk("普通客户"))->entries[0];
    EXPECT_EQ(std::memcmp(&stored, &loc, sizeof loc), 0);  // all 12 bytes copied
    // The same company may be filed in another category.
    EXPECT_EQ(classifyRecord(userData, customers(), loc, gbk("黑名单"), platform::messages()), 0);
}

TEST_F(CategoryOperations, FilingTenResultsOfWhichThreeArePresent) {
    // Filed out of numeric order on purpose: the expected list below starts 4, 1, 8, which would
    // fail if entries were sorted.
    for (std::uint32_t o : {4u, 1u, 8u})
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + o), gbk("潜在客户"),
                                 platform::messages()),
                  0);
    showSearchResult(nums({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Ten companies less the three already there gives 7. The new ones are appended after the old
    // entries, in the order of the set.
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("潜在客户")), 7);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("潜在客户"))),
              nums({4, 1, 8, 0, 2, 3, 5, 6, 7, 9}));
    EXPECT_EQ(currentSetNumbers(), nums({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));  // the set is untouched
    expectFilesMatchMemory();
    // With nothing left to file the result is 0, which still means success; a missing category
    // would give -1.
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("潜在客户")), 0);
}

// Duplicates inside the set itself are caught too, not only those already in the category. 3, 5,
// 3, 9, 5 becomes 3, 5, 9: the first appearance decides the place, and the return value counts
// companies, not rows.
TEST_F(CategoryOperations, ASetListingACompanyTwiceFilesItOnce) {
    showSearchResult(nums({3, 5, 3, 9, 5}));
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("竞争对手")), 3);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("竞争对手"))), nums({3, 5, 9}));
}

TEST_F(CategoryOperations, ClassifyResultsSavesOnce) {
    showSearchResult(nums({1, 2, 3, 4, 5, 6}));
    // The counter also holds the renames made before this point, so the test measures the
    // difference.
    const long renames = platform::faultOpCount(platform::FileOp::rename);
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), 6);
    // Six companies are filed with one save at the end. Saving after each company would give 12
    // renames instead of 2.
    EXPECT_EQ(platform::faultOpCount(platform::FileOp::rename) - renames, 2);  // one per file
}

TEST_F(CategoryOperations, ShowCategoryMakesACopyCurrent) {
    showSearchResult(nums({10, 11, 12, 13, 14}));
    ASSERT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), 5);
    // Drops what the setup wrote, so the counts and histories below belong to `showCategory`
    // alone.
    fields().clear();
    EXPECT_EQ(showCategory(db, userData, currentCategory, gbk("重要客户"), platform::fields()), 0);
    EXPECT_EQ(db.viewMode(), kViewCustomerCategory);
    EXPECT_EQ(currentSetNumbers(), nums({10, 11, 12, 13, 14}));
    EXPECT_EQ(db.pageCount(), 1);
    EXPECT_EQ(db.currentPageRecords()[4].recordNo, kFirstNo + 14);
    EXPECT_EQ(fields().firstPageShows(), 1);
    EXPECT_EQ(fields().text(platform::Field::resultCount), " 5 ");
    EXPECT_EQ(fields().text(platform::Field::condition), gbk("搜索 '重要客户' 类别下的公司"));
    // Showing a category is not a timed search, so the elapsed field must not be written at all,
    // not even with a blank.
    EXPECT_TRUE(fields().history(platform::Field::elapsed).empty());
    EXPECT_EQ(currentCategory.name(), gbk("重要客户"));

    // Writes straight into the installed set. If the set shared its memory with the category, this
    // would alter the user's filed data, and the next save would store it.
    db.locatorAt(0)->recordNo = 1;  // a later in-place rearrangement of the set
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))), nums({10, 11, 12, 13, 14}));
}

// An empty category is a valid one to show: the call returns 0, installs a set with no records and
// makes the category current. Only a category that does not exist fails.
TEST_F(CategoryOperations, ShowingAnEmptyCategoryGivesAnEmptySet) {
    EXPECT_EQ(currentCategory.name(), "");
    EXPECT_EQ(showCategory(db, userData, currentCategory, gbk("黑名单"), platform::fields()), 0);
    EXPECT_EQ(db.resultCount(), 0);
    EXPECT_EQ(db.pageCount(), 0);
    // The page's first slot can still be read when there are no pages; record number 0 marks it as
    // empty.
    EXPECT_EQ(db.currentPageRecords()[0].recordNo, 0u);
    EXPECT_EQ(fields().text(platform::Field::resultCount), " 0 ");
    EXPECT_EQ(currentCategory.name(), gbk("黑名单"));
}

TEST_F(CategoryOperations, RemovingTheLastEntryLeavesTheCategoryEmptyInPlace) {
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 2), gbk("普通客户"),
                             platform::messages()),
              0);
    // A second, later category gets an entry so that the file has an array that must move when the
    // first one becomes empty.
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 3), gbk("潜在客户"),
                             platform::messages()),
              0);
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("普通客户"), platform::fields()), 0);
    fields().clear();
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory,
                                 locatorOf(kFirstNo + 2), gbk("普通客户"), platform::fields()),
              0);
    EXPECT_EQ(userData.categoryCount(), 5);
    EXPECT_EQ(userData.categoryAt(1)->name, gbk("普通客户"));
    EXPECT_TRUE(userData.categoryAt(1)->entries.empty());
    EXPECT_EQ(db.resultCount(), 0);
    EXPECT_EQ(db.currentPageRecords()[0].recordNo, 0u);
    EXPECT_EQ(fields().text(platform::Field::resultCount), " 0 ");
    EXPECT_EQ(fields().firstPageShows(), 1);
    expectFilesMatchMemory();
    std::string image = mainFile();
    // The file is stored scrambled; running `scrambleBuffer` over this copy gives back the plain
    // image. The file on disk is not touched.
    scrambleBuffer(image.data(), static_cast<int>(image.size()));
    std::int32_t offset, count;
    // Row 1 starts at 20 + 1 * 40 = 60. Within a row the array offset is at byte 32 and the entry
    // count at byte 36. An empty category has 0 in both.
    std::memcpy(&offset, image.data() + 60 + 32, 4);
    std::memcpy(&count, image.data() + 60 + 36, 4);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(count, 0);
    // Row 2 starts at 20 + 2 * 40 = 100. Its array lay at 220 + 12 = 232 while category 1 had an
    // entry; now it follows the five rows directly, at 220.
    std::memcpy(&offset, image.data() + 100 + 32, 4);
    EXPECT_EQ(offset, 220);  // the next category's array moved down

    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory,
                                 locatorOf(kFirstNo + 2), gbk("普通客户"), platform::fields()),
              -1);  // empty
}

// Entries behind the removed one close up without changing order. The removal starts from a search
// result view, yet afterwards the category is the current set and view, as if `showCategory` had
// been called.
TEST_F(CategoryOperations, RemovingKeepsTheOrderAndShowsTheCategoryAgain) {
    showSearchResult(nums({20, 21, 22, 23}));
    ASSERT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), 4);
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory,
                                 locatorOf(kFirstNo + 55), gbk("重要客户"), platform::fields()),
              -1);  // not filed there
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory,
                                 locatorOf(kFirstNo + 21), gbk("重要客户"), platform::fields()),
              0);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))), nums({20, 22, 23}));
    EXPECT_EQ(db.viewMode(), kViewCustomerCategory);
    EXPECT_EQ(currentSetNumbers(), nums({20, 22, 23}));
    EXPECT_EQ(currentCategory.name(), gbk("重要客户"));
    // Only recordNo identifies the company.
    RecordLocator other = locatorOf(kFirstNo + 22);
    // The locator now differs from the stored one in its file offset, but the removal must still
    // find the entry by record number.
    other.fileOffset += 6176;
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory, other, gbk("重要客户"),
                                 platform::fields()),
              0);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))), nums({20, 23}));
}

// Deleting a category takes out both its row and its entries, so later rows move up one index and
// their arrays move to lower offsets. 竞争对手 goes from index 3 to 2.
TEST_F(CategoryOperations, DeletingMovesLaterArraysDown) {
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 1), gbk("重要客户"),
                             platform::messages()),
              0);
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 2), gbk("重要客户"),
                             platform::messages()),
              0);
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 3), gbk("竞争对手"),
                             platform::messages()),
              0);
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("重要客户"), platform::messages(),
                             platform::fields()),
              0);
    expectFilesMatchMemory();
    ASSERT_EQ(userData.categoryCount(), 4);
    EXPECT_EQ(userData.categoryAt(0)->name, gbk("普通客户"));
    EXPECT_EQ(userData.categoryAt(2)->name, gbk("竞争对手"));
    std::string image = mainFile();
    scrambleBuffer(image.data(), static_cast<int>(image.size()));
    // Four rows and the one entry left of three: 20 + 160 + 12 = 192 bytes.
    ASSERT_EQ(image.size(), 20u + 4 * 40 + 12);
    std::int32_t offset;
    // The array offset of row 2. Before the deletion it was 220 + 2 * 12 = 244, behind the two
    // entries now gone; with one row and those entries fewer it is 20 + 160 = 180.
    std::memcpy(&offset, image.data() + 20 + 2 * 40 + 32, 4);
    EXPECT_EQ(offset, 180);
    // The name is gone, so a second deletion finds no category and fails.
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("重要客户"), platform::messages(),
                             platform::fields()),
              -1);
}

// Deleting any category, even one unrelated to the search result, drops that result and shows all
// 100 companies. The count is written here without the spaces that `showCategory` puts around it.
TEST_F(CategoryOperations, DeletingWhileASearchResultIsShownReturnsToTheWholeDatabase) {
    showSearchResult(nums({1, 2}));
    fields().clear();
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("黑名单"), platform::messages(),
                             platform::fields()),
              0);
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_TRUE(db.wholeDatabaseIsCurrent());
    EXPECT_EQ(fields().text(platform::Field::resultCount), "100");
    EXPECT_EQ(fields().text(platform::Field::elapsed), " ");
    EXPECT_EQ(fields().text(platform::Field::condition), gbk(" 全数据库浏览 "));
    EXPECT_EQ(fields().firstPageShows(), 1);
    EXPECT_TRUE(messages().messages().empty());
}

// With the whole database already shown, there is nothing to switch, so no field is written and no
// page shown again.
TEST_F(CategoryOperations, DeletingWhileTheWholeDatabaseIsShownLeavesTheViewAlone) {
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("黑名单"), platform::messages(),
                             platform::fields()),
              0);
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_EQ(fields().firstPageShows(), 0);
    EXPECT_TRUE(fields().history(platform::Field::resultCount).empty());
}

TEST_F(CategoryOperations, DeletingAfterAFailedSearchOverTheWholeDatabaseShowsItsFirstPage) {
    db.setViewMode(kViewSearchResult);  // a search that found nothing
    // Away from page 1, so the first page has to be shown again although the record set stays the
    // same.
    db.goToPage(3);
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("黑名单"), platform::messages(),
                             platform::fields()),
              0);
    // The view mode says search result while the whole database is still the current set. The
    // switch then reports that nothing needed loading, but the deletion itself counts as done and
    // the mode is put right.
    EXPECT_EQ(messages().messages(), std::vector<std::string>{gbk("当前已是全数据库浏览。")});
    EXPECT_TRUE(fields().history(platform::Field::resultCount).empty());
    EXPECT_EQ(fields().firstPageShows(), 1);
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
}

// An unknown name gives -1 from each of the five functions and shows no message, so the caller has
// to tell the user.
TEST_F(CategoryOperations, MissingCategoriesChangeNothing) {
    const std::string before = mainFile();
    const RecordLocator loc = locatorOf(kFirstNo);
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("无此类别"), platform::messages(),
                             platform::fields()),
              -1);
    EXPECT_EQ(classifyRecord(userData, customers(), loc, gbk("无此类别"), platform::messages()),
              -1);
    // A set and view that differ from any category view, so a failed `showCategory` that still
    // switched would be noticed below.
    showSearchResult(nums({1}));
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("无此类别")), -1);
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory, loc, gbk("无此类别"),
                                 platform::fields()),
              -1);
    EXPECT_EQ(showCategory(db, userData, currentCategory, gbk("无此类别"), platform::fields()), -1);
    // An empty name fails in the same way as an unknown one.
    EXPECT_EQ(showCategory(db, userData, currentCategory, "", platform::fields()), -1);
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_EQ(mainFile(), before);
    EXPECT_TRUE(messages().messages().empty());
}

// When the user files cannot be replaced, every operation reports -1 and leaves memory,
// files and the view as they were.
TEST_F(CategoryOperations, ChangesThatCannotBeSavedAreNotMade) {
    // Gives the later removal a real entry to take out; without it that call would return -1 for a
    // reason other than the failed save.
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 1), gbk("重要客户"),
                             platform::messages()),
              0);
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("重要客户"), platform::fields()), 0);
    // Replaces the category view, so that a removal or deletion that wrongly refreshed the screen
    // would show up in the view mode or the current set.
    showSearchResult(nums({5, 6, 7}));
    const std::string before = mainFile();
    // Copies the names rather than keeping pointers to the categories, so the two lists can be
    // compared after the operations have run.
    const auto names = [this] {
        std::vector<std::string> n;
        for (int i = 0; i < userData.categoryCount(); ++i)
            n.push_back(userData.categoryAt(i)->name);
        return n;
    };
    const auto namesBefore = names();
    fields().clear();

    // The fault has to last over all five calls below, up to `clearFaults()`. If it ended after
    // one rename, the later operations would succeed and change the data.
    platform::injectFault(platform::FileOp::rename, 1, true);
    EXPECT_EQ(addCategory(userData, customers(), gbk("新类别"), platform::messages()), -1);
    EXPECT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 2), gbk("重要客户"),
                             platform::messages()),
              -1);
    // Returns -1 and not a count, because companies that were not saved are not filed.
    EXPECT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), -1);
    EXPECT_EQ(deleteCategory(db, userData, customers(), gbk("黑名单"), platform::messages(),
                             platform::fields()),
              -1);
    EXPECT_EQ(removeFromCategory(db, userData, customers(), currentCategory,
                                 locatorOf(kFirstNo + 1), gbk("重要客户"), platform::fields()),
              -1);
    platform::clearFaults();

    EXPECT_EQ(names(), namesBefore);
    // Offset 1 is the company filed before the fault. Offset 2 and the set 5, 6, 7 must not have
    // stayed behind in memory, and offset 1 must not have been removed.
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))), nums({1}));
    EXPECT_EQ(mainFile(), before);
    EXPECT_EQ(backupFile(), before);
    EXPECT_EQ(db.viewMode(), kViewSearchResult);      // deleteCategory did not switch
    EXPECT_EQ(currentSetNumbers(), nums({5, 6, 7}));  // removeFromCategory showed nothing
    EXPECT_EQ(fields().firstPageShows(), 0);
    EXPECT_TRUE(messages().messages().empty());
}

}  // namespace
}  // namespace zorvik
