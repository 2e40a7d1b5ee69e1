// The customer management page on the real main window: adding and deleting categories,
// showing a category's companies, the search within a category and the page's keys.
#include "app/customer/customer_page.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/customer/customer_management.h"
#include "app/grid/result_grid.h"
#include "app/shell/main_window.h"
#include "crm/category_operations.h"
#include "db/database_state.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

// Reads only the top-level rows, in the order shown, so comparing the result with a list checks
// order as well as content. An empty tree gives an empty list.
QStringList columnTexts(const QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

QStringList itemTexts(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// Matches the whole text of column 0 and returns nullptr when no row has it, which the deletion
// tests use as proof that a category is gone. The tree owns the row, so the tests look it up again
// after each change instead of keeping the pointer.
QTreeWidgetItem* rowNamed(QTreeWidget* list, const char* utf8) {
    const QList<QTreeWidgetItem*> found = list->findItems(qt(utf8), Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Item rectangles are in viewport coordinates, so the events go to the viewport and not to the
// tree itself. The plain click comes first because an item view accepts a double-click only on the
// item that was pressed before it. The row must be scrolled into view.
void doubleClickRow(QTreeWidget* list, QTreeWidgetItem* row) {
    const QPoint centre = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// The categories of a new database, in list order. Tests also pick them by position: index 2 is
// "潜在客户", 3 is "竞争对手" and 4 is "黑名单".
const QStringList kDefaults = {qt("重要客户"), qt("普通客户"), qt("潜在客户"), qt("竞争对手"),
                               qt("黑名单")};

}  // namespace

// Drives the page through real clicks and keys, then reads the outcome from the widgets, the
// database's view state and the recorded messages. Each test gets a new database of 12 records and
// a new window, so none depends on categories or filings left by another.
class CustomerPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    // Declared before window_, which is built with it, so that it is destroyed after the window.
    QtWindowFields fields_;
    Workspace* workspace_ = nullptr;  // db_'s, which outlives the window
    std::unique_ptr<MainWindow> window_;
    // Set by each init and not deleted here. It must not be used once cleanup has dropped the
    // window.
    CustomerPage* page_ = nullptr;
    // Qt Test runs all the tests on one object, so this reference is bound once and the recorder
    // is shared by them. That is why init has to clear it.
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();

    // Reads the label the user sees, so a value that was computed but not shown does not pass.
    QString field(platform::Field f) const { return window_->fieldLabel(f)->text(); }
    // Files a record directly through the category operation, past the page, which is why the list
    // has to be refilled afterwards before its counts can be checked. recordIndex is the position
    // in the whole database, counted from 0, not the record number. A failed QCOMPARE leaves only
    // this helper, not the calling test.
    void fileRecord(int recordIndex, const char* categoryUtf8) {
        QCOMPARE(classifyRecord(workspace_->userData(), workspace_->customers(),
                                db_->workspace().database().wholeDatabaseLocators()[recordIndex],
                                gbk(categoryUtf8), platform::messages()),
                 0);
        page_->refillCategoryList();
    }

  private slots:
    // The order follows the dependencies: the database provides the workspace, the window is built
    // on the workspace, and the page is attached to the window. A failed check here makes Qt Test
    // leave out the test itself.
    void init() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(12));
        QVERIFY(db_->opened());
        workspace_ = &db_->workspace();
        window_ = std::make_unique<MainWindow>(*workspace_, platform::messages(), fields_,
                                               platform::urlOpener());
        page_ = attachCustomerManagement(*window_);
        // Brings the customer page to the front before the window is shown; clicks and row
        // rectangles need it visible and laid out.
        window_->tabs()->setCurrentIndex(1);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Comes last, so that anything reported while opening does not count in tests that expect
        // no messages.
        messages_.clear();
    }

    // The window goes first because it works on the workspace inside db_. Leaving this to the next
    // init would be wrong, since init replaces db_ before window_ and the old window would outlive
    // its database.
    void cleanup() {
        window_.reset();
        db_.reset();
    }

    void showsCategoriesInAllThreeLists() {
        QVERIFY(page_->isVisible());
        QCOMPARE(columnTexts(page_->categoryList(), 0), kDefaults);
        // No record has been filed yet, so all five counts are 0.
        QCOMPARE(columnTexts(page_->categoryList(), 1), QStringList(5, QStringLiteral("0")));
        QCOMPARE(page_->categoryList()->headerItem()->text(0), qt("客户类别"));
        QCOMPARE(page_->categoryList()->headerItem()->text(1), qt("公司数量"));
        // The column widths are shares of the width inside the frame, with integer division. With
        // a width of 302 and a frame of 1, client is 300 and the columns are 150 and 100, leaving
        // a sixth unused.
        const int client = page_->categoryList()->width() - 2 * page_->categoryList()->frameWidth();
        QCOMPARE(page_->categoryList()->header()->sectionSize(0), client / 2);
        QCOMPARE(page_->categoryList()->header()->sectionSize(1), client / 3);
        QCOMPARE(itemTexts(page_->rangeList()), kDefaults);
        QCOMPARE(itemTexts(window_->categoryChoice()), kDefaults);
        QCOMPARE(itemTexts(page_->fieldList()),
                 QStringList({qt("主营产品或服务"), qt("公司地址"), qt("公司名称"), qt("移动电话"),
                              qt("固定电话"), qt("传真号码")}));
        QCOMPARE(page_->fieldList()->currentIndex(), 0);
    }

    void addsCategoryAndRefusesDuplicatesAndEmptyNames() {
        // Both lists are moved off their first entry so that the checks for index 0 below show
        // that adding a category resets them.
        window_->categoryChoice()->setCurrentIndex(3);
        page_->rangeList()->setCurrentIndex(2);
        typeText(page_->nameBox(), qt("新客户"));
        QTest::mouseClick(page_->addButton(), Qt::LeftButton);
        QVERIFY(messages_.messages().empty());
        QCOMPARE(columnTexts(page_->categoryList(), 0), kDefaults + QStringList{qt("新客户")});
        // The new category goes to the end, at index 5 after the five defaults, and starts with no
        // companies.
        QCOMPARE(page_->categoryList()->topLevelItem(5)->text(1), QStringLiteral("0"));
        QCOMPARE(itemTexts(window_->categoryChoice()), kDefaults + QStringList{qt("新客户")});
        QCOMPARE(window_->categoryChoice()->currentIndex(), 0);
        QCOMPARE(page_->rangeList()->currentIndex(), 0);
        QCOMPARE(page_->nameBox()->text(), qt("新客户"));  // the box keeps its text

        page_->nameBox()->setText(qt("重要客户"));
        QTest::mouseClick(page_->addButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("此客户类别名称已存在。"));
        // Still the five defaults and the one added above: the refused name left no row.
        QCOMPARE(page_->categoryList()->topLevelItemCount(), 6);

        page_->nameBox()->clear();
        QTest::mouseClick(page_->addButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("请输入需要添加的客户类别名称。"));
        QCOMPARE(page_->categoryList()->topLevelItemCount(), 6);
    }

    void deletesEmptyCategoryWithoutAsking() {
        // Nothing is selected on a newly opened page, so this click can only get the request to
        // choose a category.
        QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("请选择需要删除的客户类别名称。"));

        page_->categoryList()->setCurrentItem(rowNamed(page_->categoryList(), "潜在客户"));
        QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
        // A category with no companies is deleted at once. Only one that still holds companies
        // leads to a question, as the next test shows.
        QVERIFY(messages_.questions().empty());
        QCOMPARE(columnTexts(page_->categoryList(), 0),
                 QStringList({qt("重要客户"), qt("普通客户"), qt("竞争对手"), qt("黑名单")}));
        QCOMPARE(itemTexts(window_->categoryChoice()), columnTexts(page_->categoryList(), 0));
        QCOMPARE(itemTexts(page_->rangeList()), columnTexts(page_->categoryList(), 0));
    }

    void asksBeforeDeletingCategoryWithCompanies() {
        fileRecord(0, "竞争对手");
        QCOMPARE(rowNamed(page_->categoryList(), "竞争对手")->text(1), QStringLiteral("1"));
        // Index 4 is "黑名单", not the category being deleted. Removing "竞争对手" at index 3 alone would
        // move the choice to 3, so the 0 expected at the end shows that the whole list was filled
        // again.
        window_->categoryChoice()->setCurrentIndex(4);

        page_->categoryList()->setCurrentItem(rowNamed(page_->categoryList(), "竞争对手"));
        // The answer must be queued before the click, because the question is asked and answered
        // while the click is being handled.
        messages_.queueAnswer(false);
        QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
        QCOMPARE(messages_.questions(),
                 std::vector<std::string>{gbk("是否确定要删除客户类别: ' 竞争对手 ' ？\n")});
        QVERIFY(rowNamed(page_->categoryList(), "竞争对手") != nullptr);
        QCOMPARE(window_->categoryChoice()->currentIndex(), 4);  // No changes nothing

        page_->categoryList()->setCurrentItem(rowNamed(page_->categoryList(), "竞争对手"));
        messages_.queueAnswer(true);
        QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
        // Questions add up over the test: one for the No and one for the Yes.
        QCOMPARE(messages_.questions().size(), std::size_t(2));
        QVERIFY(rowNamed(page_->categoryList(), "竞争对手") == nullptr);
        QVERIFY(!itemTexts(window_->categoryChoice()).contains(qt("竞争对手")));
        QCOMPARE(window_->categoryChoice()->currentIndex(), 0);
    }

    void doubleClickShowsTheCategorysCompanies() {
        // Record 4 is filed before record 2 on purpose: the grid must list them in the order of
        // filing, not by their place in the database.
        fileRecord(4, "普通客户");
        fileRecord(2, "普通客户");
        doubleClickRow(page_->categoryList(), rowNamed(page_->categoryList(), "普通客户"));
        QCOMPARE(db_->workspace().database().viewMode(), int(kViewCustomerCategory));
        QCOMPARE(db_->workspace().database().resultCount(), 2);
        ResultGrid* grid = window_->resultGrid();
        // Results start at grid row 1, and column 0 holds the record number. With two results, row
        // 3 is unused and shows "0".
        QCOMPARE(grid->cellText(1, 0), QString::number(db_->records()[4].recordNo));
        QCOMPARE(grid->cellText(2, 0), QString::number(db_->records()[2].recordNo));
        QCOMPARE(grid->cellText(1, 1), qt("客户公司4"));
        QCOMPARE(grid->cellText(3, 0), QStringLiteral("0"));
        QCOMPARE(field(platform::Field::resultCount), QStringLiteral(" 2 "));
        QCOMPARE(field(platform::Field::condition), qt("搜索 '普通客户' 类别下的公司"));

        // An empty category: an empty page and a count of 0.
        doubleClickRow(page_->categoryList(), rowNamed(page_->categoryList(), "黑名单"));
        QCOMPARE(db_->workspace().database().resultCount(), 0);
        QCOMPARE(grid->cellText(1, 0), QStringLiteral("0"));
        QCOMPARE(field(platform::Field::resultCount), QStringLiteral(" 0 "));
    }

    void searchesWithinACategory() {
        // Record 10 also has a name containing "客户公司1" but is not filed here, so finding just
        // records 1 and 11 proves that the search stays within the category. Records 2 and 3 are
        // in the category but do not match.
        for (int i : {1, 2, 3, 11}) fileRecord(i, "潜在客户");
        doubleClickRow(page_->categoryList(),
                       rowNamed(page_->categoryList(), "黑名单"));  // what the grid shows before
        page_->rangeList()->setCurrentIndex(page_->rangeList()->findText(qt("潜在客户")));
        page_->fieldList()->setCurrentIndex(2);  // "公司名称"

        // The keyword box is still empty, so the search is refused before it runs.
        QTest::mouseClick(page_->searchButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("请输入搜索内容！"));

        typeText(page_->keywordBox(), qt("客户公司1"));  // "客户公司1" and "客户公司11"
        QTest::mouseClick(page_->searchButton(), Qt::LeftButton);
        QCOMPARE(db_->workspace().database().viewMode(), int(kViewSearchResult));
        QCOMPARE(db_->workspace().database().resultCount(), 2);
        ResultGrid* grid = window_->resultGrid();
        QCOMPARE(grid->cellText(1, 1), qt("客户公司1"));
        QCOMPARE(grid->cellText(2, 1), qt("客户公司11"));
        QCOMPARE(grid->cellText(3, 0), QStringLiteral("0"));
        QCOMPARE(field(platform::Field::resultCount), QStringLiteral(" 2 "));
        QCOMPARE(field(platform::Field::condition),
                 qt("在 '潜在客户' 的 '公司名称' 中搜索 '客户公司1' "));
        // The elapsed time differs from run to run, so only its decimal point is checked.
        QVERIFY(field(platform::Field::elapsed).contains(QLatin1Char('.')));
        QCOMPARE(field(platform::Field::statusLine), qt("搜索完成!"));

        // No match: the message, and the grid keeps the previous results.
        page_->keywordBox()->setText(qt("没有这家"));
        QTest::mouseClick(page_->searchButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("无相关搜索结果！"));
        QCOMPARE(grid->cellText(1, 1), qt("客户公司1"));
        QCOMPARE(db_->workspace().database().resultCount(), 2);

        // An empty category has nothing to find.
        page_->rangeList()->setCurrentIndex(page_->rangeList()->findText(qt("竞争对手")));
        // Every company name contains "客户", so finding nothing is due to the category, which has
        // no companies, and not to the keyword.
        page_->keywordBox()->setText(qt("客户"));
        QTest::mouseClick(page_->searchButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("无相关搜索结果！"));
    }

    void enterAndEscapeAreSwallowed() {
        page_->keywordBox()->setFocus();
        // The keyword is empty, so a search started by one of these keys would leave a message for
        // the check below.
        QTest::keyClick(page_->keywordBox(), Qt::Key_Return);
        QTest::keyClick(page_->keywordBox(), Qt::Key_Enter);
        QTest::keyClick(page_->keywordBox(), Qt::Key_Escape);
        // With a valid new name in the box, a Return that pressed Add would create a sixth
        // category.
        page_->nameBox()->setText(qt("新客户"));
        page_->addButton()->setFocus();
        QTest::keyClick(page_->addButton(), Qt::Key_Return);
        // With a row selected, a Return that opened the category would change the view mode, and
        // one that deleted it would leave four rows.
        page_->categoryList()->setCurrentItem(page_->categoryList()->topLevelItem(1));
        page_->categoryList()->setFocus();
        QTest::keyClick(page_->categoryList(), Qt::Key_Return);
        QTest::keyClick(page_->categoryList(), Qt::Key_Escape);
        QVERIFY(messages_.messages().empty());  // no button was pressed
        QCOMPARE(page_->categoryList()->topLevelItemCount(), 5);
        QCOMPARE(db_->workspace().database().viewMode(), int(kViewWholeDatabase));
        QVERIFY(window_->isVisible());
    }
};

// Provides main with a QApplication. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(CustomerPageTest)
#include "customer_page_test.moc"
