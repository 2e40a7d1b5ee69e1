// Narrowing the current results by a keyword, and the search-within-results command.
#include "search/keyword_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "search/quick_search.h"
#include "search/search_commands.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/fixture_database.h"
#include "support/search_fixture.h"
#include "support/shown_outcome.h"

namespace zorvik {
namespace {

using platform::Field;
using testing::gbk;
using testing::makeRecord;

// Runs the keyword search on small databases built for each test and checks the returned count,
// the set left behind and the texts written. A test first opens a database with openWith, then
// installs 浙江's companies as the current set with a quick search, and only then narrows that set
// by a keyword. Some tests call the search itself for its result (a count, 0 for nothing found, -1
// for a failed read), others go through the command for its messages, fields and view. Both work
// on the same database state, so one narrowing is the starting point of the next.
constexpr int kAddress = 1, kName = 2;

// The sink records GBK bytes; converting them back lets the tests compare with the UTF-8 literals
// of this source.
std::vector<std::string> statusHistory() {
    std::vector<std::string> out;
    for (const std::string& s : platform::recordingFields().history(Field::statusLine))
        out.push_back(platform::fromGbk(s));
    return out;
}

// Reads the first n slots of the current array, which may be more than the current result count,
// so the slots given up by a narrowing can be looked at too. n must not exceed the length of that
// array.
std::vector<std::int16_t> liveFlags(DatabaseState& db, int n) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < n; ++i) out.push_back(db.currentLocators()[i].liveFlag);
    return out;
}

class KeywordSearch : public testing::SearchFixture {
  protected:
    // Companies 0..n-1; those in `inHangzhou` have an address in Hangzhou. Region "浙江"
    // files `zhejiang`; the quick search for it makes that the current set.
    void openWith(int n, const std::vector<int>& inHangzhou, const std::vector<int>& zhejiang) {
        std::vector<CompanyRecord> records;
        for (int i = 0; i < n; ++i)
            records.push_back(makeRecord("公司" + std::to_string(i), "宁波路"));
        // Only the address changes; the name stays 公司 plus the position, so a test can pick one
        // company by name.
        for (int i : inHangzhou)
            setField(records[static_cast<std::size_t>(i)].address, gbk("杭州市文一路"));
        openDatabase(records);
        region("浙江", zhejiang);
        major("机械", {});
        writeIndex();
    }
    void searchZhejiang() { searchZhejiang(searchProgress); }
    void searchZhejiang(SearchProgress& progress) {
        // An ASSERT in a helper leaves only the helper, not the calling test; the test goes on
        // with the failure recorded.
        ASSERT_GT(quickSearch(db, searchIndex(), progress, gbk("浙江"), gbk("所有城市"),
                              gbk("所有行业大类"), gbk("所有行业小类"), platform::fields()),
                  0);
        // quickSearch is called here without its command, so the view is set by hand. Clearing the
        // fields afterwards keeps the quick search's own 搜索完成! out of the histories the tests
        // compare.
        db.setViewMode(kViewSearchResult);
        platform::recordingFields().clear();
    }
    void command(int range, const std::string& keywordUtf8) {
        testing::shownOnRecordingSinks(keywordSearchCommand(
            db, searchIndex(), columnFiles, searchProgress, range, gbk(keywordUtf8), gbk("浙江"),
            gbk("所有城市"), gbk("所有行业大类"), gbk("所有行业小类"), platform::messages(),
            platform::fields()));
    }
    // Takes the keyword already in GBK, unlike command(), which converts it from UTF-8.
    int keyword(int range, const std::string& keywordGbk) {
        return keywordSearch(db, searchIndex(), columnFiles, searchProgress, range, keywordGbk,
                             platform::fields());
    }
};

// Five records are scanned, so position i reports i * 100 / 5: 0%, 20% up to 80%. Company 6 is in
// Hangzhou too but not in 浙江's set, so it must not turn up.
TEST_F(KeywordSearch, NarrowsInPlaceKeepingOrder) {
    openWith(8, {1, 3, 6}, {0, 1, 2, 3, 4});
    searchZhejiang();
    const RecordLocator* array = db.currentLocators();

    EXPECT_EQ(keyword(kAddress, gbk("杭州")), 2);
    EXPECT_EQ(currentNumbers(), numbersOf({1, 3}));
    EXPECT_EQ(db.currentLocators(), array);  // the same array, narrowed
    // The two companies kept move to the front; the three slots behind them stay in the array with
    // their flag cleared.
    EXPECT_EQ(liveFlags(db, 5), (std::vector<std::int16_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(db.pageCount(), 1);
    EXPECT_EQ(db.currentPageRecords()[0].recordNo, numberOf(1));
    EXPECT_EQ(db.currentPageRecords()[1].recordNo, numberOf(3));
    EXPECT_EQ(db.currentPageRecords()[2].recordNo, 0u);
    EXPECT_EQ(statusHistory(),
              (std::vector<std::string>{"搜索进度: 0%", "搜索进度: 20%", "搜索进度: 40%",
                                        "搜索进度: 60%", "搜索进度: 80%", "搜索完成!"}));

    // A second keyword narrows the narrowed set.
    EXPECT_EQ(keyword(kName, gbk("公司3")), 1);
    EXPECT_EQ(currentNumbers(), numbersOf({3}));
}

// Without a match the set stays whole and the closing 搜索完成! is not written.
TEST_F(KeywordSearch, NoMatchLeavesTheSet) {
    openWith(8, {1, 3}, {0, 1, 2, 3, 4});
    searchZhejiang();
    EXPECT_EQ(keyword(kAddress, gbk("上海")), 0);
    EXPECT_EQ(currentNumbers(), numbersOf({0, 1, 2, 3, 4}));
    EXPECT_EQ(liveFlags(db, 5), (std::vector<std::int16_t>(5, 1)));
    EXPECT_EQ(statusHistory().back(), "搜索进度: 80%");  // the last percentage stays

    // No range field is as wide as the keyword.
    EXPECT_EQ(keyword(3, "1380013800012"), 0);
    EXPECT_EQ(keyword(6, gbk("杭州")), 0);

    // The same search through the command: a message, no page shown, and a wait cursor depth back
    // at 0.
    command(kAddress, "上海");
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("无相关搜索结果！")});
    EXPECT_EQ(platform::recordingFields().firstPageShows(), 0);
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);
    EXPECT_EQ(currentNumbers(), numbersOf({0, 1, 2, 3, 4}));
}

// The keyword 文一 sits in the middle of 杭州市文一路, so a match need not begin at the start of the
// field. The count drops from 30 to 7 while the page count stays 1.
TEST_F(KeywordSearch, ThirtyNarrowedToSevenIsOnePage) {
    openWith(40, {2, 5, 9, 14, 20, 27, 29}, positions(0, 30));
    searchZhejiang();
    ASSERT_EQ(db.pageCount(), 1);
    EXPECT_EQ(keyword(kAddress, gbk("文一")), 7);
    EXPECT_EQ(db.pageCount(), 1);
    EXPECT_EQ(db.resultCount(), 7);
    EXPECT_EQ(currentNumbers(), numbersOf({2, 5, 9, 14, 20, 27, 29}));
}

TEST_F(KeywordSearch, UnreadableRecordFailsAndKeepsTheSet) {
    openWith(10, {5, 9}, {5, 6, 7, 8, 9});
    searchZhejiang();
    // Cut at the page boundary inside record 7: records 8 and 9 are gone.
    std::filesystem::resize_file("data/part0.dat", 12 * 4096);
    // Company 5 matches before the scan fails, yet the result is -1 and not 1, and the set keeps
    // its order and flags. With five records the last text, 60%, belongs to position 3, which is
    // company 8.
    EXPECT_EQ(keyword(kAddress, gbk("杭州")), -1);
    EXPECT_EQ(currentNumbers(), numbersOf({5, 6, 7, 8, 9}));
    EXPECT_EQ(liveFlags(db, 5), (std::vector<std::int16_t>(5, 1)));
    // Progress up to the record that failed, nothing after it.
    EXPECT_EQ(statusHistory(), (std::vector<std::string>{"搜索进度: 0%", "搜索进度: 20%",
                                                         "搜索进度: 40%", "搜索进度: 60%"}));

    command(kAddress, "杭州");
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("搜索失败！")});
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);
    EXPECT_EQ(platform::recordingFields().firstPageShows(), 0);
    EXPECT_EQ(currentNumbers(), numbersOf({5, 6, 7, 8, 9}));
}

// A quick search that found nothing while the whole database was shown leaves the locator
// file's own array installed in the search-result view; narrowing it uses a copy.
TEST_F(KeywordSearch, WholeDatabaseArrayIsNeverRearranged) {
    openWith(6, {1, 4}, {0});
    // 河北 is not filed, so this search finds nothing, but the command has still switched the view.
    // That is the state the narrowing needs here: search-result view over the whole database's
    // array.
    testing::shownOnRecordingSinks(quickSearchCommand(
        db, searchIndex(), searchProgress, true, gbk("河北"), gbk("所有城市"), gbk("所有行业大类"),
        gbk("所有行业小类"), platform::messages(), platform::fields()));
    ASSERT_EQ(db.viewMode(), kViewSearchResult);
    ASSERT_TRUE(db.wholeDatabaseIsCurrent());

    EXPECT_EQ(keyword(kAddress, gbk("杭州")), 2);
    EXPECT_EQ(currentNumbers(), numbersOf({1, 4}));
    EXPECT_FALSE(db.wholeDatabaseIsCurrent());
    // Had the narrowing worked on this array, companies 1 and 4 would now stand in its first two
    // places.
    const RecordLocator* whole = db.wholeDatabaseLocators();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(whole[i].recordNo, numberOf(i)) << i;
        EXPECT_EQ(whole[i].liveFlag, 1) << i;
    }
    EXPECT_EQ(db.browseWholeDatabase(platform::messages()), 1);
    EXPECT_EQ(currentNumbers(), numbersOf(positions(0, 6)));
}

TEST_F(KeywordSearch, CommandChecksAndFields) {
    // The checks come in turn: whole-database view, empty keyword, then a search that runs from
    // the category view.
    openWith(8, {1, 3}, {0, 1, 2, 3, 4});
    // The whole database is shown: nothing runs.
    command(kAddress, "杭州");
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("请先搜索省市、行业数据！")});
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_EQ(db.resultCount(), 8);

    searchZhejiang();
    platform::recordingMessages().clear();
    command(kAddress, "");
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("请输入搜索内容！")});
    EXPECT_EQ(db.resultCount(), 5);

    platform::recordingMessages().clear();
    // Only the view changes, the five companies stay current. The command accepts this view and
    // ends in the search-result view.
    db.setViewMode(kViewCustomerCategory);
    int calls = 0;
    {
        platform::ScopedClock clock([&calls] {
            platform::SystemTime t;
            t.hour = 8;
            // This line raises calls before the next one reads it. The first call gives
            // 8:00:00.010 and later ones 8:00:02.001, so the difference is 1.991 seconds, with the
            // milliseconds borrowing from the seconds.
            t.millisecond = calls++ == 0 ? 10 : 1;
            t.second = calls == 1 ? 0 : 2;
            return t;
        });
        command(kAddress, "杭州");
    }
    const auto& f = platform::recordingFields();
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_EQ(f.firstPageShows(), 1);
    EXPECT_EQ(f.text(Field::resultCount), " 2 ");
    EXPECT_EQ(f.text(Field::elapsed), " 1.991 ");
    EXPECT_EQ(f.text(Field::condition), gbk("'浙江+所有城市+所有行业大类+所有行业小类+杭州'"));
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);
}

// Companies 1 and 3 are in the current set and would match, yet without a loaded index the search
// returns 0 and leaves the five.
TEST_F(KeywordSearch, NotLoadedIndexFindsNothing) {
    openWith(8, {1, 3}, {0, 1, 2, 3, 4});
    searchZhejiang();
    freshSearchIndex();
    EXPECT_EQ(keyword(kAddress, gbk("杭州")), 0);
    EXPECT_EQ(db.resultCount(), 5);
}

// The scan with helper threads gives exactly the results, order and progress texts of
// one pass, also when a record cannot be read.
TEST_F(KeywordSearch, ThreadedScanEqualsOnePass) {
    std::vector<int> hangzhou;
    // Every seventh company from 0 to 2996, which makes 429 matches spread over the whole scan.
    for (int i = 0; i < 3000; i += 7) hangzhou.push_back(i);
    openWith(3000, hangzhou, positions(0, 3000));

    std::vector<std::uint32_t> results[2];
    std::vector<std::string> progress[2];
    for (int threads : {0, 3}) {
        platform::ScopedScanThreads forced(threads);
        SearchProgress fresh;  // both passes start from nothing remembered
        searchZhejiang(fresh);
        ASSERT_EQ(keywordSearch(db, searchIndex(), columnFiles, fresh, kAddress, gbk("杭州"),
                                platform::fields()),
                  static_cast<int>(hangzhou.size()));
        // Slot 0 holds the pass without helpers, slot 1 the one with three.
        results[threads ? 1 : 0] = currentNumbers();
        progress[threads ? 1 : 0] = statusHistory();
    }
    EXPECT_EQ(results[0], numbersOf(hangzhou));
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(progress[1], progress[0]);
    EXPECT_EQ(progress[0].size(), 101u);  // 0% to 99%, then the end

    // The locator at position 2500 names no data file: both stop there with the same reports.
    for (int threads : {0, 3}) {
        platform::ScopedScanThreads forced(threads);
        SearchProgress fresh;
        searchZhejiang(fresh);
        // The quick search above installs the set anew in each pass, so the locator has to be
        // damaged again each time. 2500 * 100 / 3000 is 83, the last percentage expected below.
        db.locatorAt(2500)->fileNo = 9;
        EXPECT_EQ(keywordSearch(db, searchIndex(), columnFiles, fresh, kAddress, gbk("杭州"),
                                platform::fields()),
                  -1);
        EXPECT_EQ(db.resultCount(), 3000);
        progress[threads ? 1 : 0] = statusHistory();
    }
    EXPECT_EQ(progress[1], progress[0]);
    EXPECT_EQ(progress[0].back(), "搜索进度: 83%");
}

}  // namespace
}  // namespace zorvik
