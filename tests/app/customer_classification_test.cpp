// The main window's group "公司记录归类与移除": filing the selected company or every search
// result into a category, removing a company in the category view, and the refusals.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <memory>

#include "app/customer/customer_management.h"
#include "app/customer/customer_page.h"
#include "app/grid/result_grid.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "crm/category_operations.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

// Expected status line after a single company is filed: the record number, then the category in
// full-width quotes. Filing all search results uses a different wording, spelled out in the tests
// that need it.
QString statusText(int recordNo, const char* categoryUtf8) {
    return QString::number(recordNo) + qt(" 号记录已归类到“") + qt(categoryUtf8) + qt("”.");
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test starts with its own
// 40-company database and window, and no filing carries over. The tests press the window's real
// buttons, then compare the status line, the recorded messages and the counts in the category
// list.
class CustomerClassificationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    // Declared ahead of window_, which is constructed with it, so it is destroyed after the
    // window.
    QtWindowFields fields_;
    Workspace* workspace_ = nullptr;  // db_'s, which outlives the window
    std::unique_ptr<MainWindow> window_;
    // Set anew by each init(); usable only until cleanup() destroys the window.
    CustomerPage* page_ = nullptr;
    // One recorder shared by all tests, so earlier messages stay in it until init() clears them.
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();

    QString status() const { return window_->fieldLabel(platform::Field::statusLine)->text(); }
    // Returns the text of column 1 for the row whose column 0 matches exactly. A category that is
    // not listed gives a null string, which does not equal "0", so a missing row cannot pass for
    // an empty category.
    QString countOf(const char* categoryUtf8) const {
        const auto rows = page_->categoryList()->findItems(qt(categoryUtf8), Qt::MatchExactly, 0);
        return rows.isEmpty() ? QString() : rows.first()->text(1);
    }
    // Row 0 is the header, so on the first page row 2 is the company at index 1. The click goes to
    // the widget that cellSpot names, with the centre in that widget's coordinates.
    void clickCell(int row, int column) {
        ResultGrid* grid = window_->resultGrid();
        const ResultGrid::CellSpot spot = grid->cellSpot(row, column);
        QTest::mouseClick(spot.widget, Qt::LeftButton, {}, spot.centre);
    }
    // findText gives -1 for a text that is not in the list, and setCurrentIndex(-1) leaves the box
    // without a choice. A misspelled name therefore shows up only in the checks that follow.
    void choose(const char* scopeUtf8, const char* categoryUtf8) {
        window_->scopeList()->setCurrentIndex(window_->scopeList()->findText(qt(scopeUtf8)));
        window_->categoryChoice()->setCurrentIndex(
            window_->categoryChoice()->findText(qt(categoryUtf8)));
    }
    // Makes the first `n` companies of the database the current search result, as a search would.
    void installSearchResult(int n) {
        RecordLocator* list = allocateLocatorList(static_cast<std::size_t>(n));
        // Copies the first n locators in database order, so n must not exceed the 40 companies
        // loaded by init().
        std::memcpy(list, db_->workspace().database().wholeDatabaseLocators(),
                    sizeof(RecordLocator) * static_cast<std::size_t>(n));
        db_->workspace().database().installRecordSet(makeResultSet(list, n));
        db_->workspace().database().setViewMode(kViewSearchResult);
        window_->showFirstResultPage();
    }

  private slots:
    void init() {
        // The window is given platform::messages() while the tests read messages_, so the checks
        // rely on both being the same sink after this call.
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(40));
        QVERIFY(db_->opened());
        workspace_ = &db_->workspace();
        window_ = std::make_unique<MainWindow>(*workspace_, platform::messages(), fields_,
                                               platform::urlOpener());
        page_ = attachCustomerManagement(*window_);
        window_->tabs()->setCurrentIndex(1);
        window_->show();
        // The tests click at positions taken from the laid-out widgets, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->fillGrid(db_->workspace().database().goFirstPage());
        // Comes last, so that nothing recorded during set-up counts in the checks for an empty
        // message list.
        messages_.clear();
    }

    void cleanup() {
        // The window was built on the database's workspace, so it has to go first.
        window_.reset();
        db_.reset();
    }

    void filesTheSelectedCompanyOnce() {
        clickCell(2, 1);
        choose("单条选中记录", "普通客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        const int recordNo = static_cast<int>(db_->records()[1].recordNo);
        QCOMPARE(status(), statusText(recordNo, "普通客户"));
        QCOMPARE(countOf("普通客户"), QStringLiteral("1"));
        QVERIFY(messages_.messages().empty());

        // Filing it again: the message, the same status text, the count unchanged.
        window_->fieldLabel(platform::Field::statusLine)->clear();
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("此记录已归类，请选择其它记录!"));
        // The label was emptied before the second click, so this text must have been written again
        // by the refused filing.
        QCOMPARE(status(), statusText(recordNo, "普通客户"));
        QCOMPARE(countOf("普通客户"), QStringLiteral("1"));
    }

    void refusesToFileWithoutSelectionOrOutsideASearch() {
        window_->resultGrid()->clearSelection();
        choose("单条选中记录", "重要客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("没有选中记录。\n\n请先选择一条记录!"));

        choose("全部搜索结果", "重要客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        // init() leaves no search result in view, so this scope is refused and the count below
        // stays at 0.
        QCOMPARE(messages_.lastMessage(), gbk("请先搜索，然后再归类当前所有搜索结果!"));
        QCOMPARE(countOf("重要客户"), QStringLiteral("0"));
        QVERIFY(status().isEmpty() || !status().contains(qt("归类到")));
    }

    void filesAllSearchResultsCountingThosePresent() {
        // These three lie within the first ten companies, the later search result. Of the 10
        // results 3 are then already present and 7 are new, which gives the status text below and
        // a total of 10.
        for (int i : {0, 3, 7})
            QCOMPARE(classifyRecord(workspace_->userData(), workspace_->customers(),
                                    db_->workspace().database().wholeDatabaseLocators()[i],
                                    gbk("潜在客户"), platform::messages()),
                     0);
        installSearchResult(10);
        choose("全部搜索结果", "潜在客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        QCOMPARE(status(), qt("7 条记录已归类到“潜在客户”; 3条记录已存在."));
        QCOMPARE(countOf("潜在客户"), QStringLiteral("10"));
        QCOMPARE(db_->workspace().database().resultCount(),
                 10);  // the search result itself is unchanged
    }

    void aSearchWithinACategoryIsASearchResult() {
        for (int i : {1, 10, 12})
            QCOMPARE(classifyRecord(workspace_->userData(), workspace_->customers(),
                                    db_->workspace().database().wholeDatabaseLocators()[i],
                                    gbk("普通客户"), platform::messages()),
                     0);
        // classifyRecord changed the data without going through the window, so the list has to be
        // refilled to show the new count.
        page_->refillCategoryList();
        QTreeWidgetItem* row =
            page_->categoryList()->findItems(qt("普通客户"), Qt::MatchExactly, 0).value(0);
        QVERIFY(row != nullptr);
        // Gives the list a current row, which the refused removal further down must leave in
        // place.
        page_->categoryList()->setCurrentItem(row);
        page_->rangeList()->setCurrentIndex(page_->rangeList()->findText(qt("普通客户")));
        page_->fieldList()->setCurrentIndex(2);
        // The keyword also occurs in the names numbered 11 and 13 to 19, which are not in the
        // category, so a count of 3 shows that the search kept to the chosen range.
        typeText(page_->keywordBox(), qt("客户公司1"));  // 1, 10 and 12
        QTest::mouseClick(page_->searchButton(), Qt::LeftButton);
        QCOMPARE(db_->workspace().database().resultCount(), 3);

        // This company does belong to the category, yet removal is refused because the view is a
        // search result.
        clickCell(1, 1);
        QTest::mouseClick(window_->removeButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("只能在客户管理视图下才能移除记录!"));
        QCOMPARE(countOf("普通客户"), QStringLiteral("3"));
        // A refusal changes nothing: the customer list keeps its selected row.
        QVERIFY(page_->categoryList()->currentItem() != nullptr);
        QCOMPARE(page_->categoryList()->currentItem()->text(0), qt("普通客户"));

        choose("全部搜索结果", "重要客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        QCOMPARE(status(), qt("3 条记录已归类到“重要客户”; 0条记录已存在."));
        QCOMPARE(countOf("重要客户"), QStringLiteral("3"));
    }

    void removesACompanyInTheCategoryView() {
        for (int i : {5, 6, 8})
            QCOMPARE(classifyRecord(workspace_->userData(), workspace_->customers(),
                                    db_->workspace().database().wholeDatabaseLocators()[i],
                                    gbk("重要客户"), platform::messages()),
                     0);
        page_->refillCategoryList();
        QCOMPARE(countOf("重要客户"), QStringLiteral("3"));

        clickCell(1, 1);
        QTest::mouseClick(window_->removeButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("只能在客户管理视图下才能移除记录!"));

        QTreeWidget* list = page_->categoryList();
        // visualItemRect is in viewport coordinates, so the clicks are sent to the viewport and
        // not to the list itself.
        const QPoint centre = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(db_->workspace().database().viewMode(), int(kViewCustomerCategory));

        // With the category view open, the missing selection is now the reason for the refusal,
        // and the message differs from the one above.
        window_->resultGrid()->clearSelection();
        QTest::mouseClick(window_->removeButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("请选择一条记录!"));

        clickCell(2, 3);  // the second company of the category
        // In this view the rows hold the companies at indexes 5, 6 and 8, so row 2 is index 6 and
        // not index 1.
        const int removed = static_cast<int>(db_->records()[6].recordNo);
        QTest::mouseClick(window_->removeButton(), Qt::LeftButton);
        QCOMPARE(status(), QString::number(removed) + qt(" 号记录已从类别“重要客户”中移除."));
        QCOMPARE(countOf("重要客户"), QStringLiteral("2"));
        ResultGrid* grid = window_->resultGrid();
        // The rows close up after the removal: 5 and 8 remain, and the third row, now without a
        // company, shows 0 as its record number.
        QCOMPARE(grid->cellText(1, 0), QString::number(db_->records()[5].recordNo));
        QCOMPARE(grid->cellText(2, 0), QString::number(db_->records()[8].recordNo));
        QCOMPARE(grid->cellText(3, 0), QStringLiteral("0"));
    }

    // The click selects index 0 and two steps in the dialog lead to index 2. Filing afterwards
    // takes index 2, so the dialog's moves change the selected company.
    void filesTheRecordLastShownInTheDialog() {
        clickCell(1, 1);
        {
            RecordDialog dialog(*workspace_, window_->ports(), window_.get());
            dialog.show();
            QTest::mouseClick(dialog.nextButton(), Qt::LeftButton);
            QTest::mouseClick(dialog.nextButton(), Qt::LeftButton);
            QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        }
        choose("单条选中记录", "黑名单");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        QCOMPARE(status(), statusText(static_cast<int>(db_->records()[2].recordNo), "黑名单"));
        // Looks in the user data itself, to show that exactly one entry was stored and that it
        // carries the right record number.
        const CustomerCategory* category = workspace_->userData().findCategory(gbk("黑名单"));
        QVERIFY(category != nullptr);
        QCOMPARE(category->entries.size(), std::size_t(1));
        QCOMPARE(category->entries[0].recordNo, db_->records()[2].recordNo);
    }

    void aClickOnTheHeaderRowFilesNothing() {
        ResultGrid* grid = window_->resultGrid();
        const ResultGrid::CellSpot title = grid->cellSpot(0, 2);
        QTest::mouseClick(title.widget, Qt::LeftButton, {}, title.centre);
        // -1 means that no record is current.
        QCOMPARE(db_->workspace().database().currentRecordIndex(), -1);
        choose("单条选中记录", "重要客户");
        QTest::mouseClick(window_->classifyButton(), Qt::LeftButton);
        // Unlike filing after clearSelection(), which reports that nothing is selected, this case
        // ends without a message and without an entry.
        QVERIFY(messages_.messages().empty());
        QCOMPARE(countOf("重要客户"), QStringLiteral("0"));
    }
};

QTEST_MAIN(CustomerClassificationTest)
#include "customer_classification_test.moc"
