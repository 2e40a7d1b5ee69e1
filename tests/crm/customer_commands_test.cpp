// The customer page's and classification group's commands: messages, questions, status
// texts and fields, driven on a fixture database as the buttons drive them.
#include "crm/customer_commands.h"

#include "crm_fixture.h"
#include "platform/clock.h"
#include "search/search_index.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

using platform::Field;
using testing::CrmFixture;
using testing::kFirstNo;
using testing::showHandedBack;

// Records the caption of each question as well.
class CaptionRecordingSink : public platform::RecordingMessageSink {
  public:
    // Keeps the caption, then leaves the recording of the text and the answer to the base class,
    // so `questions()` goes on working.
    bool askYesNo(const std::string& text, const std::string& caption) override {
        captions.push_back(caption);
        return RecordingMessageSink::askYesNo(text, caption);
    }
    std::vector<std::string> captions;
};

// Installs its own sink, so messages shown directly by an operation are read from `sink` and not
// from the inherited `messages()`. Texts that a command hands back reach it only through
// `showHandedBack`. The window fields still go to the inherited recorder.
class CustomerCommands : public CrmFixture {
  protected:
    void SetUp() override {
        CrmFixture::SetUp();
        // Installed after the base setup, so nothing shown while opening the database or loading
        // the user data ends up in `sink`.
        platform::setMessageSink(&sink);
    }
    void TearDown() override {
        // The sink is a member of the fixture and is destroyed with it, so the platform must not
        // keep a pointer to it.
        platform::setMessageSink(nullptr);
        platform::setClockOverride({});
        CrmFixture::TearDown();
    }
    // This text and the one from `all()` are the two choices by which `classifyCommand` decides
    // between the selected record and the whole result.
    std::string single() const { return gbk("单条选中记录"); }
    std::string all() const { return gbk("全部搜索结果"); }
    std::string status() const { return fields().text(Field::statusLine); }
    // Selects row `slot` of the current page, as a click on the grid does.
    void select(int slot) { db.setCurrentRecordIndex(slot); }
    CaptionRecordingSink sink;
};

// The code tells whether an attempt was made, not whether it worked: 0 without a name, 1 after a
// success and also after a refused duplicate. The duplicate's message comes from `addCategory`
// straight through the sink, so the handed-back result holds none, while the message about the
// missing name is only handed back.
TEST_F(CustomerCommands, AddNeedsANameAndRefillsAfterEveryAttempt) {
    const CommandResult empty = addCategoryCommand(userData, customers(), "", platform::messages());
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.messages(), std::vector<std::string>{gbk("请输入需要添加的客户类别名称。")});
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(userData.categoryCount(), 5);

    EXPECT_EQ(addCategoryCommand(userData, customers(), gbk("代理商"), platform::messages()).code,
              1);
    EXPECT_EQ(userData.categoryAt(5)->name, gbk("代理商"));
    const CommandResult again =
        addCategoryCommand(userData, customers(), gbk("代理商"), platform::messages());
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.messages().empty());
    EXPECT_EQ(sink.lastMessage(), gbk("此客户类别名称已存在。"));
    EXPECT_EQ(userData.categoryCount(), 6);
    EXPECT_EQ(sink.waitCursorDepth(), 0);
}

// Answers the delete command's questions from a queue, recording each question and caption.
struct QueuedAnswers {
    // Used up from the front, one per question. Once empty, the answer is yes.
    std::vector<bool> answers;
    std::vector<std::string> questions, captions;
    // The returned function holds a pointer to this object, so the object must outlive it and must
    // not be moved while a command may still ask.
    YesNoQuestion asker() {
        return [this](const std::string& text, const std::string& caption) {
            questions.push_back(text);
            captions.push_back(caption);
            // The answer is read before it is erased. An unplanned question gets a yes, but still
            // shows up in `questions`.
            const bool yes = answers.empty() || answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return yes;
        };
    }
};

// Whether to ask is decided from the count text of the selected row: "0" deletes at once, any
// other count here asks first. A no returns 0 and keeps the category, a yes deletes it and returns
// 1.
TEST_F(CustomerCommands, DeleteAsksOnlyForCategoriesWithCompanies) {
    QueuedAnswers ask;
    // No row is selected, so the command hands back a request to choose one and asks nothing.
    const CommandResult none =
        deleteCategoryCommand(db, userData, customers(), false, "", "", ask.asker(),
                              platform::messages(), platform::fields());
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.messages(), std::vector<std::string>{gbk("请选择需要删除的客户类别名称。")});

    // The category really is empty and its count text is "0", so it goes without a question.
    EXPECT_EQ(deleteCategoryCommand(db, userData, customers(), true, gbk("黑名单"), "0",
                                    ask.asker(), platform::messages(), platform::fields())
                  .code,
              1);
    EXPECT_TRUE(ask.questions.empty());
    EXPECT_EQ(userData.findCategory(gbk("黑名单")), nullptr);

    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo), gbk("重要客户"),
                             platform::messages()),
              0);
    // Queued just before the call, so the first question gets a no and the category has to survive
    // it.
    ask.answers = {false};
    EXPECT_EQ(deleteCategoryCommand(db, userData, customers(), true, gbk("重要客户"), "1",
                                    ask.asker(), platform::messages(), platform::fields())
                  .code,
              0);
    ASSERT_EQ(ask.questions.size(), 1u);
    EXPECT_EQ(ask.questions[0], gbk("是否确定要删除客户类别: ' 重要客户 ' ？\n"));
    EXPECT_EQ(ask.captions, std::vector<std::string>{gbk("提示")});
    EXPECT_NE(userData.findCategory(gbk("重要客户")), nullptr);

    ask.answers = {true};
    EXPECT_EQ(deleteCategoryCommand(db, userData, customers(), true, gbk("重要客户"), "1",
                                    ask.asker(), platform::messages(), platform::fields())
                  .code,
              1);
    EXPECT_EQ(userData.findCategory(gbk("重要客户")), nullptr);
    // "0" only at the start counts as empty.
    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo), gbk("普通客户"),
                             platform::messages()),
              0);
    // The count "10" contains a zero but does not start with one, so the question must come.
    ask.answers = {false};
    EXPECT_EQ(deleteCategoryCommand(db, userData, customers(), true, gbk("普通客户"), "10",
                                    ask.asker(), platform::messages(), platform::fields())
                  .code,
              0);
    // Two questions for 重要客户, one refused and one accepted, and one for 普通客户. The deletion of the
    // empty category added none.
    EXPECT_EQ(ask.questions.size(), 3u);
    // The commands asked and said nothing through the window's sink.
    EXPECT_TRUE(sink.questions().empty());
    EXPECT_TRUE(sink.messages().empty());
}

TEST_F(CustomerCommands, DoubleClickShowsTheRowsCategory) {
    // An empty row text is ignored: no page is shown, and there is no error to report.
    showCategoryCommand(db, userData, currentCategory, "", platform::fields());
    EXPECT_EQ(fields().firstPageShows(), 0);
    // A name of exactly 31 bytes, the longest that is stored, so that it is kept whole and the
    // added tail lies just past the limit.
    ASSERT_EQ(addCategory(userData, customers(), std::string(31, 'k'), platform::messages()), 0);
    showCategoryCommand(db, userData, currentCategory, std::string(31, 'k') + "tail",
                        platform::fields());  // the row's text is read up to 31 bytes
    EXPECT_EQ(fields().firstPageShows(), 1);
    EXPECT_EQ(db.viewMode(), kViewCustomerCategory);
    EXPECT_EQ(fields().text(Field::resultCount), " 0 ");
    EXPECT_EQ(currentCategory.name(), std::string(31, 'k'));
}

// Goes through the selected-record choice step by step: no selection, a selected cell without a
// record, a first filing, a repeat and an unknown category. Only the first and the repeat show a
// message here.
TEST_F(CustomerCommands, FilingTheSelectedRecordWritesTheStatusLine) {
    // No record is selected after opening. The calls below differ only in the flag that says
    // whether the grid has a selected cell.
    EXPECT_EQ(db.currentRecordIndex(), -1);
    showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("重要客户"), false,
                                   platform::messages()));
    EXPECT_EQ(sink.messages(),
              std::vector<std::string>{gbk("没有选中记录。\n\n请先选择一条记录!")});

    // A click on the header row: a cell is selected but no record.
    showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("重要客户"), true,
                                   platform::messages()));
    // Still the one message from before: a selected cell without a record is passed over silently.
    EXPECT_EQ(sink.messages().size(), 1u);
    EXPECT_TRUE(userData.findCategory(gbk("重要客户"))->entries.empty());
    EXPECT_TRUE(fields().history(Field::statusLine).empty());

    // A page holds 30 rows, so slot 3 on page 2 is offset 30 + 3 = 33 in the database, record
    // number 11000034.
    db.goToPage(2);
    select(3);
    EXPECT_EQ(showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("重要客户"),
                                             true, platform::messages())),
              1);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))),
              std::vector<std::uint32_t>{kFirstNo + 33});
    EXPECT_EQ(status(), std::to_string(kFirstNo + 33) + gbk(" 号记录已归类到“重要客户”."));

    // Cleared so that the status text checked next must come from the second attempt and is not
    // left over from the first.
    fields().clear();
    EXPECT_EQ(showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("重要客户"),
                                             true, platform::messages())),
              0);  // the second time
    EXPECT_EQ(sink.lastMessage(), gbk("此记录已归类，请选择其它记录!"));
    // The repeat returns 0 and shows the message, yet the status line is still written with the
    // same text. Only an unknown category leaves it alone, as the last call shows.
    EXPECT_EQ(status(), std::to_string(kFirstNo + 33) + gbk(" 号记录已归类到“重要客户”."));
    EXPECT_EQ(userData.findCategory(gbk("重要客户"))->entries.size(), 1u);

    fields().clear();
    showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("无此类别"), true,
                                   platform::messages()));
    EXPECT_TRUE(fields().history(Field::statusLine).empty());
    EXPECT_EQ(sink.waitCursorDepth(), 0);
}

TEST_F(CustomerCommands, FilingAnEmptySlotDoesNothing) {
    showSearchResult({kFirstNo + 1, kFirstNo + 2});
    // The page has two companies, in slots 0 and 1, so slot 5 is selected but holds no record. The
    // command must not file an empty locator, and it says nothing.
    select(5);
    showHandedBack(classifyCommand(db, userData, customers(), single(), gbk("重要客户"), true,
                                   platform::messages()));
    EXPECT_TRUE(userData.findCategory(gbk("重要客户"))->entries.empty());
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_TRUE(fields().history(Field::statusLine).empty());
}

// The whole database and a category view are both refused with the request to search first. An
// empty search result passes that check and gets a text of its own, that there is nothing to file.
TEST_F(CustomerCommands, FilingAllResultsNeedsASearchResult) {
    showHandedBack(classifyCommand(db, userData, customers(), all(), gbk("重要客户"), false,
                                   platform::messages()));
    EXPECT_EQ(sink.lastMessage(), gbk("请先搜索，然后再归类当前所有搜索结果!"));
    // A category view also has its own record set, but that set is not a search result. The
    // selection flag is now true and makes no difference.
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("普通客户"), platform::fields()), 0);
    showHandedBack(classifyCommand(db, userData, customers(), all(), gbk("重要客户"), true,
                                   platform::messages()));
    EXPECT_EQ(sink.messages().size(), 2u);
    EXPECT_EQ(sink.lastMessage(), gbk("请先搜索，然后再归类当前所有搜索结果!"));
    showSearchResult({});
    showHandedBack(classifyCommand(db, userData, customers(), all(), gbk("重要客户"), true,
                                   platform::messages()));
    EXPECT_EQ(sink.lastMessage(), gbk("无记录可归类!"));
    EXPECT_TRUE(fields().history(Field::statusLine).empty());
    EXPECT_TRUE(userData.findCategory(gbk("重要客户"))->entries.empty());
}

TEST_F(CustomerCommands, FilingAllResultsRefusesTheWholeDatabaseLeftByAnEmptySearch) {
    // A search that found nothing switched the view to search results but left the whole
    // database installed: "all results" would be every company.
    db.setViewMode(kViewSearchResult);
    ASSERT_TRUE(db.wholeDatabaseIsCurrent());
    showHandedBack(classifyCommand(db, userData, customers(), all(), gbk("重要客户"), true,
                                   platform::messages()));
    EXPECT_EQ(sink.lastMessage(), gbk("请先搜索，然后再归类当前所有搜索结果!"));
    EXPECT_TRUE(userData.findCategory(gbk("重要客户"))->entries.empty());
}

TEST_F(CustomerCommands, FilingAllResultsReportsFiledAndPresent) {
    // Three companies that are also in the result below, so the status line has both numbers to
    // report: 10 in the set, 3 present, 7 filed.
    for (std::uint32_t o : {2u, 5u, 9u})
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + o), gbk("潜在客户"),
                                 platform::messages()),
                  0);
    std::vector<std::uint32_t> ten;
    for (std::uint32_t o = 0; o < 10; ++o) ten.push_back(kFirstNo + o);
    showSearchResult(ten);
    const CommandResult filed =
        classifyCommand(db, userData, customers(), all(), gbk("潜在客户"), false,
                        platform::messages());  // no selection needed
    EXPECT_TRUE(status().empty());              // handed back, not shown by the command
    // The code is 1 for work done, not the number of companies; the counts appear only in the
    // status text.
    EXPECT_EQ(showHandedBack(filed), 1);
    EXPECT_EQ(status(), gbk("7 条记录已归类到“潜在客户”; 3条记录已存在."));
    EXPECT_EQ(userData.findCategory(gbk("潜在客户"))->entries.size(), 10u);
    EXPECT_TRUE(sink.messages().empty());
}

// The view is checked before the selection: outside the category view the answer is the same
// although a cell is selected. Inside it, a missing selection gets a message, while a selected
// cell without a record is ignored.
TEST_F(CustomerCommands, RemovingNeedsTheCategoryViewAndASelection) {
    showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, true,
                                         platform::messages(), platform::fields()));
    EXPECT_EQ(sink.lastMessage(), gbk("只能在客户管理视图下才能移除记录!"));
    showSearchResult({kFirstNo});
    showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, true,
                                         platform::messages(), platform::fields()));
    EXPECT_EQ(sink.lastMessage(), gbk("只能在客户管理视图下才能移除记录!"));

    ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(kFirstNo + 4), gbk("重要客户"),
                             platform::messages()),
              0);
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("重要客户"), platform::fields()), 0);
    showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, false,
                                         platform::messages(), platform::fields()));
    EXPECT_EQ(sink.lastMessage(), gbk("请选择一条记录!"));
    // A cell is selected but no record, so the message count stays at three and the entry remains.
    select(-1);
    showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, true,
                                         platform::messages(), platform::fields()));
    EXPECT_EQ(sink.messages().size(), 3u);
    EXPECT_EQ(userData.findCategory(gbk("重要客户"))->entries.size(), 1u);
}

TEST_F(CustomerCommands, RemovingShowsTheCategoryAgainWithOneCompanyLess) {
    std::vector<std::uint32_t> many;
    // 40 companies fill one page of 30 and part of a second, so the removal can start away from
    // the first page.
    for (std::uint32_t o = 0; o < 40; ++o) many.push_back(kFirstNo + o);
    showSearchResult(many);
    ASSERT_EQ(classifyResults(db, userData, customers(), gbk("普通客户")), 40);
    ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("普通客户"), platform::fields()), 0);
    db.goNextPage();
    // Page 2 starts at offset 30, so slot 2 is offset 32, record number 11000033.
    select(2);  // record 33 of the category
    fields().clear();
    EXPECT_EQ(showHandedBack(removeSelectedCommand(db, userData, customers(), currentCategory, true,
                                                   platform::messages(), platform::fields())),
              1);
    EXPECT_EQ(status(), std::to_string(kFirstNo + 32) + gbk(" 号记录已从类别“普通客户”中移除."));
    EXPECT_EQ(userData.findCategory(gbk("普通客户"))->entries.size(), 39u);
    // The category is shown again from the start, so the user is taken back from page 2 to page 1.
    EXPECT_EQ(db.currentPageNo(), 1);
    EXPECT_EQ(db.resultCount(), 39);
    EXPECT_EQ(fields().text(Field::resultCount), " 39 ");
    // The fields were cleared just before the command, so this counts one redraw for the removal;
    // a second one would mean the category is shown twice.
    EXPECT_EQ(fields().firstPageShows(), 1);
    expectFilesMatchMemory();
}

// The keyword is checked before the search starts. The index here was never loaded, yet the only
// step is the request for a keyword, and the view mode does not become a search result as it does
// when a search runs.
TEST_F(CustomerCommands, SearchNeedsAKeywordAndReportsFailures) {
    SearchIndex index;
    SearchProgress progress;
    const CommandResult shown =
        categorySearchCommand(db, userData, index, progress, gbk("重要客户"), 2, gbk("公司名称"),
                              "", platform::messages(), platform::fields());
    EXPECT_EQ(shown.messages(), std::vector<std::string>{gbk("请输入搜索内容！")});
    EXPECT_EQ(shown.steps().size(), 1u);
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_EQ(sink.waitCursorDepth(), 0);
}

}  // namespace
}  // namespace zorvik
