// The keyword search within one category, on its own and through the customer page's
// search command.
#include <algorithm>
#include <optional>

#include "builder/catalogue_file_writer.h"
#include "builder/index_file_writer.h"
#include "crm/customer_commands.h"
#include "crm_fixture.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "search/search_index.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

using platform::Field;
using testing::CrmFixture;
using testing::kFirstNo;

// Runs the keyword search over the companies filed in one category, first by calling
// `searchInCategory`, then through `categorySearchCommand`. The fixture files 15 companies in one
// category and then puts two others in the grid, so a test can tell whether the current set was
// replaced. The search returns the number of matches, 0 for none or -1 for failure, and writes its
// progress to the status line itself. The command turns that number into steps handed back to the
// caller: a message, or the fields and the first result page.
constexpr int kNameRange = 2;  // "公司名称"

// Adds a loaded search index and a filled category to the opened database. A search on an index
// that is not loaded finds nothing, so without this setup the matching tests would get 0.
class CategorySearch : public CrmFixture {
  protected:
    void SetUp() override {
        CrmFixture::SetUp();
        const std::vector<RecordLocator> some = {locatorOf(kFirstNo)};
        // One key with one company in each index is enough here, since these tests need the index
        // loaded but take their matches from the category's own companies.
        ASSERT_EQ(writeIndexFiles("config/10200.pki", "config/10200.pib", {{gbk("广东"), some}}),
                  0);
        ASSERT_EQ(
            writeIndexFiles("config/10200.cki", "config/10200.cib", {{gbk("机械设备"), some}}), 0);
        ASSERT_EQ(writeCatalogueFile("config/cat.dat", {{gbk("机械设备"), {gbk("机床")}}}), 0);
        ASSERT_EQ(index->load(platform::currentDirectory(), errors), 0);
        ASSERT_TRUE(index->loaded());
        // Companies "公司0" to "公司14" in the first category.
        std::vector<std::uint32_t> first;
        for (std::uint32_t o = 0; o < 15; ++o) first.push_back(kFirstNo + o);
        showSearchResult(first);
        ASSERT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), 15);
        // Both companies lie outside the 15 filed ones, so this set cannot be mistaken for a
        // search result from the category.
        showSearchResult({kFirstNo + 50, kFirstNo + 51});  // what the grid shows before
        fields().clear();
        messages().clear();
    }
    // The clock override set by one test refers to a local variable of that test, so it must not
    // stay installed for whatever reads the clock next.
    void TearDown() override {
        platform::setClockOverride({});
        CrmFixture::TearDown();
    }
    // The filed companies whose name holds `part`, in filing order.
    std::vector<std::uint32_t> namesHolding(const std::string& part) const {
        // Works out the expected matches from the fixture's own records, not through the search
        // under test. The record number limit keeps out companies that match by name but were not
        // filed.
        std::vector<std::uint32_t> out;
        for (const CompanyRecord& r : records)
            if (r.recordNo < kFirstNo + 15 &&
                fieldText(r.companyName).find(part) != std::string::npos)
                out.push_back(r.recordNo);
        // The companies were filed in rising record number, so sorting gives filing order whatever
        // the order of `records`.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Optional so that a test can replace the loaded index by a fresh one with `emplace()`;
    // `std::in_place` makes sure it holds one from the start.
    std::optional<SearchIndex> index{std::in_place};
    SearchProgress searchProgress;
};

TEST_F(CategorySearch, MatchesBecomeTheCurrentSetInCategoryOrder) {
    // The filed names carry the even numbers 0 to 28, so 公司10, 12, 14, 16 and 18 hold the text:
    // five matches, at offsets 5 to 9.
    const auto expected = namesHolding(gbk("公司1"));
    ASSERT_EQ(expected.size(), 5u);  // the first 15 numbers are 公司0, 公司2, ... 公司28
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("重要客户"), kNameRange,
                               gbk("公司1"), platform::fields()),
              5);
    EXPECT_EQ(currentSetNumbers(), expected);
    EXPECT_EQ(db.viewMode(), kViewSearchResult);  // left as it was
    const auto progress = fields().history(Field::statusLine);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), gbk("搜索进度: 0%"));
    EXPECT_EQ(progress.back(), gbk("搜索完成!"));
    // With 15 companies each step gives a new percentage, starting at 0%. Together with the
    // closing text that makes 15 + 1 = 16 writes.
    EXPECT_EQ(progress.size(), 16u);  // 15 different percentages, then done
    // The category itself is not the set: rearranging the set leaves it alone.
    db.locatorAt(0)->recordNo = 5;
    EXPECT_EQ(userData.findCategory(gbk("重要客户"))->entries[0].recordNo, kFirstNo);
}

// A search without matches must not replace the set with an empty one, yet it still ends with the
// completion text. An unknown range and an empty category count as nothing found, not as errors.
TEST_F(CategorySearch, NoMatchLeavesTheCurrentSet) {
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("重要客户"), kNameRange,
                               gbk("没有"), platform::fields()),
              0);
    EXPECT_EQ(currentSetNumbers(), (std::vector<std::uint32_t>{kFirstNo + 50, kFirstNo + 51}));
    EXPECT_EQ(fields().text(Field::statusLine), gbk("搜索完成!"));
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("重要客户"), 6,
                               gbk("公司"), platform::fields()),
              0);  // no such range
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("普通客户"), kNameRange,
                               gbk("公司"), platform::fields()),
              0);  // empty category
}

TEST_F(CategorySearch, MissingCategoryOrUnreadableRecordFails) {
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("无此类别"), kNameRange,
                               gbk("公司"), platform::fields()),
              -1);
    RecordLocator broken = locatorOf(kFirstNo + 60);
    broken.fileNo = 9;  // no such data file
    // A readable company is filed ahead of the broken one, and its name matches. The search
    // therefore already has a hit when it fails, and must not install that partial result.
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 3), gbk("黑名单"),
                             platform::messages()),
              0);
    // Filing succeeds because it does not need the record itself; the bad file number only matters
    // once the search has to read the name.
    ASSERT_EQ(classifyRecord(userData, customers(), broken, gbk("黑名单"), platform::messages()),
              0);
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("黑名单"), kNameRange,
                               gbk("公司"), platform::fields()),
              -1);
    EXPECT_EQ(currentSetNumbers(), (std::vector<std::uint32_t>{kFirstNo + 50, kFirstNo + 51}));
}

// The same category and keyword give five matches with the loaded index. Here the search stops
// before its first progress text and returns 0, not -1.
TEST_F(CategorySearch, NothingIsSearchedBeforeTheIndexIsLoaded) {
    index.emplace();  // loaded with nothing
    EXPECT_EQ(searchInCategory(db, userData, *index, searchProgress, gbk("重要客户"), kNameRange,
                               gbk("公司1"), platform::fields()),
              0);
    EXPECT_TRUE(fields().history(Field::statusLine).empty());
}

TEST_F(CategorySearch, CommandShowsTheMatchesWithCountTimeAndCondition) {
    int calls = 0;
    // The first reading is the start time and any later one the end time, so it does not matter
    // how often the clock is read afterwards. From 10:00:59.900 to 10:01:01.150 is 1.250 seconds,
    // across a change of minute.
    platform::setClockOverride([&calls] {
        return calls++ == 0 ? platform::SystemTime{2026, 1, 2, 10, 0, 59, 900}
                            : platform::SystemTime{2026, 1, 2, 10, 1, 1, 150};
    });
    const CommandResult shown = categorySearchCommand(
        db, userData, *index, searchProgress, gbk("重要客户"), kNameRange, gbk("公司名称"),
        gbk("公司1"), platform::messages(), platform::fields());
    EXPECT_EQ(shown.code, 5);
    EXPECT_TRUE(shown.messages().empty());
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_EQ(db.resultCount(), 5);
    EXPECT_EQ(shown.firstResultPageShows(), 1);
    // The result page must come before the count, time and condition texts, since the caller
    // carries out the steps in order.
    EXPECT_EQ(shown.steps().front().kind, CommandResult::Kind::firstResultPage);
    EXPECT_EQ(shown.fieldText(Field::resultCount), " 5 ");
    EXPECT_EQ(shown.fieldText(Field::elapsed), " 1.250 ");
    EXPECT_EQ(shown.fieldText(Field::condition),
              gbk("在 '重要客户' 的 '公司名称' 中搜索 '公司1' "));
    // The command hands everything back and shows nothing itself.
    EXPECT_TRUE(messages().messages().empty());
    EXPECT_EQ(fields().firstPageShows(), 0);
    // The wait cursor must be balanced by the time the command returns, or the window would go on
    // showing it.
    EXPECT_EQ(messages().waitCursorDepth(), 0);
}

TEST_F(CategorySearch, CommandMessagesForNothingFoundAndFailure) {
    // Starts from the category view, so the change to search result view after a search without
    // matches can be seen.
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("重要客户"), platform::fields()), 0);
    fields().clear();
    const CommandResult none = categorySearchCommand(
        db, userData, *index, searchProgress, gbk("重要客户"), kNameRange, gbk("公司名称"),
        gbk("没有"), platform::messages(), platform::fields());
    EXPECT_EQ(none.messages(), std::vector<std::string>{gbk("无相关搜索结果！")});
    EXPECT_EQ(db.resultCount(), 15);  // the grid keeps the category
    EXPECT_EQ(none.firstResultPageShows(), 0);
    EXPECT_TRUE(none.fieldText(Field::resultCount).empty());
    // ... but the view is now a search result: all of it can be filed, nothing removed.
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    // The set is still the 15 companies of the category shown before, and none of them is in the
    // target, so all 15 are filed and 0 were present.
    testing::showHandedBack(classifyCommand(db, userData, customers(), gbk("全部搜索结果"),
                                            gbk("黑名单"), false, platform::messages()));
    EXPECT_EQ(fields().text(Field::statusLine), gbk("15 条记录已归类到“黑名单”; 0条记录已存在."));
    // Removal depends on the view mode, not on which companies are in the set: the grid still
    // lists the category, but the command refuses.
    testing::showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, true,
                                                  platform::messages(), platform::fields()));
    EXPECT_EQ(messages().lastMessage(), gbk("只能在客户管理视图下才能移除记录!"));

    // Each case: the category, and the one message handed back.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {gbk("普通客户"), gbk("无相关搜索结果！")},
        {gbk("无此类别"), gbk("搜索失败！")},
        {"", gbk("搜索失败！")},  // an empty range list
    };
    for (const auto& [category, message] : refusals) {
        const CommandResult r = categorySearchCommand(
            db, userData, *index, searchProgress, category, kNameRange, gbk("公司名称"),
            gbk("公司"), platform::messages(), platform::fields());
        EXPECT_EQ(r.messages(), std::vector<std::string>{message}) << platform::fromGbk(category);
        // The message is the only step, so neither a field nor the result page is touched when a
        // search gives nothing.
        EXPECT_EQ(r.steps().size(), 1u);
    }
    EXPECT_EQ(messages().waitCursorDepth(), 0);
}

}  // namespace
}  // namespace zorvik
