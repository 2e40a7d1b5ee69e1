// The main window on a small database: the first page, every paging button, the page box
// prompts, browsing the whole database, the grid's clicks, copy and links, the keys that
// must close nothing, the resizing rule and the fields written from another thread.
#include "app/shell/main_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <thread>

#include "app/builder/builder_page.h"
#include "app/grid/local_search_page.h"
#include "app/grid/result_grid.h"
#include "app/qt/qt_text.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "support/accessible_names.h"
#include "support/shell_fixture.h"

using namespace zorvik;

namespace {
// Widget texts are compared as QString, recorded messages as GBK bytes. The next two helpers are
// for the messages.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
std::string g(const char* utf8) { return platform::toGbk(utf8); }
std::vector<std::string> shown() { return platform::recordingMessages().messages(); }
}  // namespace

// One window serves all slots, which run in the order they are declared. There is no reset between
// them, so a slot that leaves page one, scrolls the grid or changes a column width puts it back
// before it ends. A new slot has to do the same, or later ones start from the wrong page.
class MainWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ShellFixture> fixture;
    // Both pointers are borrowed from the fixture and are invalid once cleanupTestCase() has reset
    // it.
    MainWindow* w = nullptr;
    ResultGrid* grid = nullptr;

    // Counts the title row and the number column, while the table's own item() does not: cell(1,
    // 1) is item(0, 0).
    QString cell(int r, int c) const { return grid->cellText(r, c); }
    // The number of the record at index i, counted from 0 over the whole database. Row r of page p
    // shows index (p - 1) * 30 + r - 1, so row 5 of page 4 is index 94.
    unsigned recordNo(int i) const { return fixture->records()[static_cast<size_t>(i)].recordNo; }
    // Clears the record first, so shown() afterwards holds only what this one press produced.
    void press(QPushButton* b) {
        platform::recordingMessages().clear();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The point is relative to the widget that shows the cell, which is the viewport, a header or
    // the corner. It is not relative to the grid or the window.
    QPoint cellCentre(int r, int c) const { return grid->cellSpot(r, c).centre; }
    // A click on grid cell (r, c) where it is shown: a data cell, a title or a row number.
    void clickCell(int r, int c) {
        // Titles and row numbers are drawn by the headers, not by the viewport, so the spot names
        // the widget that has to receive the click.
        const ResultGrid::CellSpot spot = grid->cellSpot(r, c);
        QTest::mouseClick(spot.widget, Qt::LeftButton, {}, spot.centre);
    }
    // A double-click may open the record dialog modally; close whatever opens.
    void doubleClick(int r, int c) {
        // A modal dialog would keep the double-click below from returning. The timer must be
        // running before it, so that it fires inside the dialog's own event loop and closes it. It
        // repeats because the dialog may not be open yet at the first tick, and it ends with this
        // function.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
        closer.start();
        const ResultGrid::CellSpot spot = grid->cellSpot(r, c);
        QTest::mouseDClick(spot.widget, Qt::LeftButton, {}, spot.centre);
    }

  private slots:
    void initTestCase() {
        testing::keepAdvertisementsLocal();
        fixture = std::make_unique<testing::ShellFixture>(95);  // pages of 30, 30, 30, 5
        QCOMPARE(fixture->start(), 0);
        w = &fixture->window();
        grid = w->resultGrid();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { fixture.reset(); }

    void startShowsTheFirstPageOfTheWholeDatabase() {
        // This slot has to stay first: it checks the state straight after the start, before any
        // button has changed the page or the fields.
        QCOMPARE(w->windowTitle(), u("Zorvik(Kestrow) 2.2.1"));
        // 31 x 18 cells: the header row and the number column are the table's headers.
        QCOMPARE(grid->rowCount() + 1, 31);
        QCOMPARE(grid->columnCount() + 1, 18);
        QVERIFY(grid->horizontalHeader()->isVisible() && grid->verticalHeader()->isVisible());
        QCOMPARE(cell(0, 1), u("公司名称"));
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), u("公司名称"));
        QCOMPARE(cell(0, 0), u("公司编号"));
        QCOMPARE(cell(0, 11), u("公司网址1"));
        QCOMPARE(cell(0, 17), u("主要客户"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
        QCOMPARE(cell(30, 0), QString::number(recordNo(29)));
        QCOMPARE(cell(1, 1), u("公司0"));
        // The expected text is 30 characters and three dots. The 10 characters in the next row
        // appear whole.
        QCOMPARE(cell(1, 12), QString(30, 'P') + "...");
        QCOMPARE(cell(2, 12), QString(10, 'Q'));
        QCOMPARE(w->pageBox()->text(), u("1"));
        // 95 records at 30 a page: three full pages and one of 5.
        QCOMPARE(w->pageCountBox()->text(), u("4"));
        QCOMPARE(w->databaseTotalField()->text(), u("95"));
        QVERIFY(w->pageCountBox()->isReadOnly());
        // Until something else is written, the status line shows the maker's site from the
        // settings.
        QCOMPARE(w->fieldLabel(platform::Field::statusLine)->text(),
                 toQt(platform::settings().makerSite));
        // These three stay empty until a search or a return from one fills them. Later slots rely
        // on the difference between empty and a single space.
        QVERIFY(w->fieldLabel(platform::Field::resultCount)->text().isEmpty());
        QVERIFY(w->fieldLabel(platform::Field::elapsed)->text().isEmpty());
        QVERIFY(w->fieldLabel(platform::Field::condition)->text().isEmpty());
        QCOMPARE(w->tabs()->count(), 2);
        QCOMPARE(w->tabs()->tabText(0), u("本地搜索"));
        QCOMPARE(w->tabs()->tabText(1), u("客户管理"));
        QCOMPARE(w->tabs()->currentIndex(), 0);
        QCOMPARE(w->scopeList()->count(), 2);
        QCOMPARE(w->scopeList()->currentText(), u("单条选中记录"));
        QCOMPARE(w->scopeList()->itemText(1), u("全部搜索结果"));
        // Red on black for the total.
        QCOMPARE(w->databaseTotalField()->palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(w->databaseTotalField()->palette().color(QPalette::Base), QColor(0, 0, 0));
        QVERIFY(w->databaseTotalField()->font().bold());
        QVERIFY(w->fieldLabel(platform::Field::advertLine)->font().underline());
        QVERIFY(w->fieldLabel(platform::Field::resultCount)->font().bold());
        QVERIFY(w->fieldLabel(platform::Field::advertLine)->alignment() & Qt::AlignRight);
    }

    void pagingButtonsWalkThePagesAndRefuseTheEnds() {
        // Page one is already shown, so going to the first page is refused just as going back is.
        press(w->firstButton());
        QCOMPARE(shown(), std::vector<std::string>{g("已是第一页!")});
        press(w->previousButton());
        QCOMPARE(shown(), std::vector<std::string>{g("已是第一页!")});
        press(w->nextButton());
        QVERIFY(shown().empty());
        QCOMPARE(w->pageBox()->text(), u("2"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(30)));
        press(w->nextButton());
        QCOMPARE(w->pageBox()->text(), u("3"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(60)));
        press(w->nextButton());  // page 3 of 4: straight to the last page
        QCOMPARE(w->pageBox()->text(), u("4"));
        // The last page holds the records 90 to 94 in rows 1 to 5. From row 6 on, the number is 0
        // and the texts are empty.
        QCOMPARE(cell(5, 0), QString::number(recordNo(94)));
        QCOMPARE(cell(6, 0), u("0"));
        QCOMPARE(cell(6, 1), QString());
        QCOMPARE(cell(30, 0), u("0"));
        press(w->nextButton());
        QCOMPARE(shown(), std::vector<std::string>{g("已是最后一页!")});
        press(w->lastButton());
        QCOMPARE(shown(), std::vector<std::string>{g("已是最后一页!")});
        press(w->previousButton());
        QCOMPARE(w->pageBox()->text(), u("3"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(60)));
        press(w->firstButton());
        QCOMPARE(w->pageBox()->text(), u("1"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
        press(w->lastButton());
        QCOMPARE(w->pageBox()->text(), u("4"));
        // Straight from page 1 to page 4, whose first record is index 3 * 30 = 90.
        QCOMPARE(cell(1, 0), QString::number(recordNo(90)));
        press(w->previousButton());
        press(w->previousButton());
        QCOMPARE(w->pageBox()->text(), u("2"));
        press(w->previousButton());  // page 2: straight to the first page
        QCOMPARE(w->pageBox()->text(), u("1"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
        // Depth 0 means that each wait cursor set while paging was also taken back, on the refused
        // presses too.
        QCOMPARE(platform::recordingMessages().waitCursorDepth(), 0);
    }

    void jumpTakesThePageBoxAndPromptsLikeTheFramework() {
        struct Case {
            const char* typed;
            std::vector<std::string> messages;
            int firstRecordShown;  // index into the records, -1: grid unchanged from page 1
            const char* boxAfter;
        };
        // The prompt checks the range 0 to 9999999 and the page check comes after it. So 0 and 5
        // pass the first and fail the second with one message, while -2 and 12345678 fail both and
        // give two messages in that order. Spaces around a number are accepted.
        const Case cases[] = {
            {"3", {}, 60, "3"},
            {"4", {}, 90, "4"},
            {"0", {g("输入的页号无效!")}, -1, "0"},
            {"5", {g("输入的页号无效!")}, -1, "5"},
            {"-2", {g("请输入一个介于 0 和 9999999 之间的整数。"), g("输入的页号无效!")}, -1, "-2"},
            {"12345678",
             {g("请输入一个介于 0 和 9999999 之间的整数。"), g("输入的页号无效!")},
             -1,
             "12345678"},
            {" 2 ", {}, 30, " 2 "},
        };
        for (const Case& c : cases) {
            // Each case starts on page one, so an unchanged grid can be recognised by record 0 in
            // row 1. The message this press may cause is cleared by the next press.
            press(w->firstButton());
            w->pageBox()->setText(u(c.typed));
            press(w->jumpButton());
            QCOMPARE(shown(), c.messages);
            QCOMPARE(cell(1, 0),
                     QString::number(recordNo(c.firstRecordShown < 0 ? 0 : c.firstRecordShown)));
            // The box keeps exactly what was typed, spaces and refused numbers included.
            QCOMPARE(w->pageBox()->text(), u(c.boxAfter));
        }
        // Letters: the standard prompt, then the page shown before is shown again and the
        // box keeps the letters.
        press(w->firstButton());
        // Page 2, so that showing the previous page again can be told apart from falling back to
        // page one.
        press(w->nextButton());
        w->pageBox()->setText(u("abc"));
        press(w->jumpButton());
        // Letters give this prompt alone. The message about an invalid page does not follow,
        // unlike with a number out of range.
        QCOMPARE(shown(), std::vector<std::string>{g("请输入一个整数。")});
        QCOMPARE(cell(1, 0), QString::number(recordNo(30)));
        QCOMPARE(w->pageBox()->text(), u("abc"));
        QCOMPARE(fixture->window().workspace().database().currentPageNo(), 2);
        // Enter in the page box does not jump.
        w->pageBox()->setText(u("4"));
        w->pageBox()->setFocus();
        QTest::keyClick(w->pageBox(), Qt::Key_Return);
        // The box says 4 but the database stays on page 2: only the jump button reads the box.
        QCOMPARE(fixture->window().workspace().database().currentPageNo(), 2);
        press(w->firstButton());
    }

    void browsingTheWholeDatabaseAgainReturnsToPageOne() {
        press(w->nextButton());
        press(w->browseAllButton());
        // The message appears, and the view still goes from page 2 back to page one.
        QCOMPARE(shown(), std::vector<std::string>{g("当前已是全数据库浏览。")});
        QCOMPARE(w->pageBox()->text(), u("1"));
        QCOMPARE(w->pageCountBox()->text(), u("4"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
        // The result count stays empty, because nothing was installed. Coming back from a search
        // result, as in the next slot, writes it.
        QVERIFY(w->fieldLabel(platform::Field::resultCount)->text().isEmpty());
    }

    void browsingFromASearchResultInstallsTheWholeDatabase() {
        // A result set of records 40..44 as a search would install it.
        DatabaseState& db = fixture->window().workspace().database();
        // The list is handed over to the result set below. This test neither frees it nor uses it
        // again.
        RecordLocator* locs = allocateLocatorList(5);
        for (int i = 0; i < 5; ++i) locs[i] = db.wholeDatabaseLocators()[40 + i];
        db.installRecordSet(makeResultSet(locs, 5));
        // The mode is set apart from the record set. It has to say search result here, so that
        // browsing all has something to return from.
        db.setViewMode(kViewSearchResult);
        w->showFirstResultPage();
        // Five records make a single page, so the next button is refused right away.
        QCOMPARE(w->pageCountBox()->text(), u("1"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(40)));
        QCOMPARE(cell(6, 0), u("0"));
        press(w->nextButton());
        QCOMPARE(shown(), std::vector<std::string>{g("已是最后一页!")});
        press(w->browseAllButton());
        QVERIFY(shown().empty());
        QCOMPARE(db.viewMode(), int(kViewWholeDatabase));
        // The count is written without spaces here, while a search puts one on either side. The
        // elapsed time becomes a single space, not an empty text.
        QCOMPARE(w->fieldLabel(platform::Field::resultCount)->text(), u("95"));
        QCOMPARE(w->fieldLabel(platform::Field::elapsed)->text(), u(" "));
        QCOMPARE(w->fieldLabel(platform::Field::condition)->text(), u(" 全数据库浏览 "));
        QCOMPARE(w->pageCountBox()->text(), u("4"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
    }

    void clicksSetTheCurrentRecordAndDoubleClicksOpenOnlyRecords() {
        QSignalSpy opened(w, &MainWindow::recordDoubleClicked);
        clickCell(3, 4);
        // The index counts from 0 within the page shown, so it is the grid row less one.
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 2);
        QCOMPARE(w->fieldLabel(platform::Field::statusLine)->text(), u("双击显示记录详细信息."));
        QCOMPARE(grid->selectedCellCount(), 1);
        // A header cell selects its column and clears the current record.
        clickCell(0, 4);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), -1);
        // One column of 30 data cells. The title itself is not a cell of the table and is not
        // counted.
        QCOMPARE(grid->selectedCellCount(), 30);
        // Column 0 selects its row.
        clickCell(5, 0);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 4);
        // One row of 17 data cells, again without the number in the header.
        QCOMPARE(grid->selectedCellCount(), 17);

        doubleClick(4, 2);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 3);
        doubleClick(0, 2);
        // Still 1: a double-click on a title sends no signal, but it clears the current record as
        // a single click does.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), -1);
        // On the last page the empty rows open nothing, but a click still sets the index.
        press(w->lastButton());
        doubleClick(8, 2);
        QCOMPARE(opened.count(), 1);
        // Row 8 gives 7 although the last page holds only 5 records. Code that uses this index
        // must therefore check that a record is there.
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 7);
        clickCell(8, 2);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 7);
        press(w->firstButton());
    }

    // On every page each column is as wide as its widest text laid out, titles and
    // company numbers included, and not much wider.
    void everyColumnHoldsItsWidestTextWhole() {
        const QFontMetrics cells(grid->font());
        // The number column is drawn with the header's font, so its width has to be measured with
        // that font.
        const QFontMetrics numbers(grid->verticalHeader()->font());
        // The last page comes first so that both presses change the page, and so that the test
        // ends on page one.
        for (QPushButton* page : {w->lastButton(), w->firstButton()}) {
            press(page);
            for (int c = 0; c < grid->columnCount(); ++c) {
                int widest = 0;
                for (int r = 0; r < grid->rowCount(); ++r)
                    widest = qMax(widest, cells.horizontalAdvance(grid->item(r, c)->text()));
                // The room the title asks for, including the header's own margins.
                const int title = grid->horizontalHeader()->sectionSizeHint(c);
                QVERIFY2(grid->columnWidth(c) > widest, qPrintable(QString::number(c)));
                QVERIFY2(grid->columnWidth(c) >= title, qPrintable(QString::number(c)));
                // Upper limit: 16 pixels more than the widest text, or the title if that is wider.
                // With a widest text of 100 and a title of 60, a width of 101 to 116 passes.
                QVERIFY2(grid->columnWidth(c) <= qMax(widest + 16, title),
                         qPrintable(QString::number(c)));
            }
            // The corner title belongs to the number column and counts towards its width.
            int widestNumber = numbers.horizontalAdvance(cell(0, 0));
            for (int r = 1; r < 31; ++r)
                widestNumber = qMax(widestNumber, numbers.horizontalAdvance(cell(r, 0)));
            QVERIFY(grid->verticalHeader()->width() > widestNumber);
            QVERIFY(grid->verticalHeader()->width() <= widestNumber + 16);
        }
    }

    void theHeaderRowAndNumberColumnStayWhileTheGridScrolls() {
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        QApplication::processEvents();  // the scroll ranges follow the last resize
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // Without real scrolling the checks below would prove nothing.
        QVERIFY(grid->verticalScrollBar()->value() > 0);
        // The header row lies above the scrolled cells, the number column left of them.
        QVERIFY(grid->horizontalHeader()->geometry().bottom() < grid->viewport()->geometry().top());
        QVERIFY(grid->verticalHeader()->geometry().right() < grid->viewport()->geometry().left());
        // After scrolling to the far end, the last title and the last row number must be within
        // the visible part of their headers, so the headers have followed the cells.
        QVERIFY(grid->horizontalHeader()->viewport()->rect().contains(cellCentre(0, 17)));
        QVERIFY(grid->verticalHeader()->viewport()->rect().contains(cellCentre(30, 0)));
        clickCell(0, 17);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), -1);
        QCOMPARE(grid->selectedCellCount(), 30);
        grid->verticalScrollBar()->setValue(
            grid->verticalScrollBar()->maximum());  // the click scrolled its cell in
        clickCell(30, 0);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), 29);
        QCOMPARE(grid->selectedCellCount(), 17);
        // Later slots click cells near the top left and expect them in view.
        grid->verticalScrollBar()->setValue(0);
        grid->horizontalScrollBar()->setValue(0);
    }

    void copyGivesTheSelectionsRectangleWithTabsAndLineBreaks() {
        grid->clearSelection();
        // These ranges count data cells from 0: a block of 2 by 2 at the top left and one single
        // cell in row 2, column 3.
        grid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 1), true);
        grid->setRangeSelected(QTableWidgetSelectionRange(2, 3, 2, 3), true);
        // The text covers the rectangle around the whole selection, here 3 rows by 4 columns.
        // Cells in it that are not selected stay as empty fields, so each line has three tabs.
        // Lines are joined by CR LF with none after the last.
        const QString expected = u("公司0\t张三\t\t\r\n公司1\t张三\t\t\r\n\t\t\t销售部");
        QCOMPARE(grid->selectionAsText(), expected);
        QApplication::clipboard()->clear();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // Emptied again so that Ctrl+Insert has to fill the clipboard by itself.
        QApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // Ctrl+A takes every data cell; pasting and cutting change nothing.
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(grid->selectedCellCount(), 30 * 17);
        QApplication::clipboard()->setText(u("pasted"));
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Delete);
        QTest::keyClicks(grid, u("zz"));
        // Paste, cut, delete and plain typing were all sent while every cell was selected, so any
        // edit would show in the first row.
        QCOMPARE(cell(1, 1), u("公司0"));
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));
        for (int c = 0; c < 17; ++c) QVERIFY(!(grid->item(4, c)->flags() & Qt::ItemIsEditable));
        QVERIFY(!grid->viewport()->acceptDrops());
    }

    void cutOffTextShowsATipAndDraggingCarriesText() {
        const int before = grid->columnWidth(0);  // grid column 1
        // Too narrow for 公司0, so the cell is cut off and has a tip to show.
        grid->setColumnWidth(0, 20);
        const QPoint p = cellCentre(1, 1);
        // The tip event is sent directly, so the test does not depend on how long the mouse has to
        // rest.
        QHelpEvent tip(QEvent::ToolTip, p, grid->viewport()->mapToGlobal(p));
        QApplication::sendEvent(grid->viewport(), &tip);
        QCOMPARE(QToolTip::text(), u("公司0"));
        QToolTip::hideText();
        // The tip may take a moment to disappear, and one still visible would spoil the check for
        // no tip below.
        QTRY_VERIFY(!QToolTip::isVisible());
        grid->setColumnWidth(0, before);
        QHelpEvent noTip(QEvent::ToolTip, p, grid->viewport()->mapToGlobal(p));
        QApplication::sendEvent(grid->viewport(), &noTip);
        // Gives an unwanted tip time to appear before its absence is checked.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());  // the whole text fits: no tip

        grid->clearSelection();
        grid->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 1), true);
        // mimeData() gives the caller a new object to own, so it is held in a unique_ptr.
        std::unique_ptr<QMimeData> dragged(
            grid->model()->mimeData(grid->selectionModel()->selectedIndexes()));
        QVERIFY(dragged != nullptr);
        QCOMPARE(dragged->text(), u("公司1\t张三\r\n公司2\t张三"));
    }

    void linkCellsOpenTheirAddress() {
        // kLinkColumn counts the number column and item() does not, hence the 1 taken off.
        grid->scrollToItem(grid->item(0, kLinkColumn - 1));  // a click scrolls a cell half in view
        const QPoint link = cellCentre(1, kLinkColumn);
        // The word is found by position in the viewport. A cell in the link column without a link,
        // or a cell in another column, gives an empty text.
        QCOMPARE(grid->linkWordAt(link), u("www.company0.example"));
        QCOMPARE(grid->linkWordAt(cellCentre(3, kLinkColumn)), QString());  // "no link here"
        QCOMPARE(grid->linkWordAt(cellCentre(1, 9)), QString());
        platform::recordingUrlOpener().clear();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, link);
        // Comparing the whole list shows that one click opens the address once, as it stands in
        // the cell and without a scheme added.
        QCOMPARE(platform::recordingUrlOpener().opened(),
                 std::vector<std::string>{"www.company0.example"});
        QTest::mouseMove(grid->viewport(), cellCentre(1, 9));
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(grid->viewport(), link);
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
        // A word counts as a link by how it begins, so a bare domain without such a beginning does
        // not.
        QVERIFY(isLinkWord(u("http://x")) && isLinkWord(u("ftp.x")) && isLinkWord(u("mailto:a@b")));
        QVERIFY(!isLinkWord(u("example.com")));
    }

    void returnOrSpaceOnASelectedRowOpensItsRecord() {
        QSignalSpy opened(w, &MainWindow::recordDoubleClicked);
        struct Case {
            const char* what;
            int row;  // grid row clicked first, 0: no selection
            Qt::Key key;
            int opens;
            int currentIndex;
        };
        // The expected index is again the row less one. The last case has nothing selected, so
        // Return must open nothing.
        const Case cases[] = {
            {"Return on row 3", 3, Qt::Key_Return, 1, 2},
            {"Enter on row 6", 6, Qt::Key_Enter, 1, 5},
            {"Space on row 1", 1, Qt::Key_Space, 1, 0},
            {"Return without a selection", 0, Qt::Key_Return, 0, -1},
        };
        for (const Case& c : cases) {
            opened.clear();
            if (c.row > 0) {
                clickCell(c.row, 2);
            } else {
                grid->clearSelection();
                // No click sets the index in this case, and the one before left it at 0, so it is
                // cleared by hand.
                fixture->window().workspace().database().setCurrentRecordIndex(-1);
            }
            grid->setFocus();
            // Opening a record may show a modal dialog that would hold up the key press below. The
            // timer closes it from inside the dialog's event loop.
            QTimer closer;
            closer.setInterval(20);
            connect(&closer, &QTimer::timeout, [] {
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
            });
            closer.start();
            QTest::keyClick(grid, c.key);
            QVERIFY2(opened.count() == c.opens, c.what);
            QVERIFY2(
                fixture->window().workspace().database().currentRecordIndex() == c.currentIndex,
                c.what);
            QVERIFY2(w->isVisible(), c.what);
        }
        // On the last page an empty row opens nothing.
        press(w->lastButton());
        opened.clear();
        // Row 8 is past the 5 records of the last page: the click selects it, but there is no
        // record to open.
        clickCell(8, 2);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(opened.count(), 0);
        press(w->firstButton());
    }

    void headerBordersResizeAndFitAndCutTitlesShowTips() {
        QHeaderView* top = grid->horizontalHeader();
        // The border positions below are taken in the visible part of the header, so it has to
        // start at the left edge.
        grid->horizontalScrollBar()->setValue(0);
        const int fit = grid->columnWidth(3);  // grid column 4, sized to its contents
        // Drag the right border of grid column 4 by 30 pixels.
        const int border = top->sectionViewportPosition(3) + top->sectionSize(3) - 1;
        const int y = top->height() / 2;
        QTest::mousePress(top->viewport(), Qt::LeftButton, {}, QPoint(border, y));
        // The move event is built by hand so that it reports the left button as held, which makes
        // it part of the drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(border + 30, y),
                         top->viewport()->mapToGlobal(QPointF(border + 30, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top->viewport(), &move);
        QTest::mouseRelease(top->viewport(), Qt::LeftButton, {}, QPoint(border + 30, y));
        // The column follows the mouse exactly: dragged by 30 pixels, it is 30 wider.
        QCOMPARE(grid->columnWidth(3), fit + 30);
        // A double-click on that border fits the column to its contents again.
        const int wider = top->sectionViewportPosition(3) + top->sectionSize(3) - 1;
        // The border has moved with the drag, so its position was worked out again for this click.
        QTest::mouseDClick(top->viewport(), Qt::LeftButton, {}, QPoint(wider, y));
        QVERIFY(grid->columnWidth(3) < fit + 30);

        // A cut title shows whole in a tip.
        grid->setColumnWidth(0, 12);
        const QPoint title = cellCentre(0, 1);
        QHelpEvent tip(QEvent::ToolTip, title, top->viewport()->mapToGlobal(title));
        QApplication::sendEvent(top->viewport(), &tip);
        QCOMPARE(QToolTip::text(), u("公司名称"));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // Undoes the width of 12 set for the tip.
        grid->resizeColumnToContents(0);

        // The number column: its border on the corner is dragged and double-clicked to fit.
        QAbstractButton* corner = grid->cornerButton();
        QVERIFY(corner != nullptr);
        const int numbers = grid->verticalHeader()->width();
        // The right-most pixels of the corner serve as the border of the number column.
        const QPoint edge(corner->width() - 1, corner->height() / 2);
        QTest::mousePress(corner, Qt::LeftButton, {}, edge);
        QMouseEvent drag(QEvent::MouseMove, QPointF(edge + QPoint(25, 0)),
                         corner->mapToGlobal(QPointF(edge + QPoint(25, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(corner, &drag);
        QTest::mouseRelease(corner, Qt::LeftButton, {}, edge + QPoint(25, 0));
        QCOMPARE(grid->verticalHeader()->width(), numbers + 25);
        // The corner is now 25 pixels wider, so the point is computed from its new width and not
        // taken from edge.
        QTest::mouseDClick(corner, Qt::LeftButton, {},
                           QPoint(corner->width() - 1, corner->height() / 2));
        // Back to the width before the drag, so that width was already the fitted one.
        QCOMPARE(grid->verticalHeader()->width(), numbers);
        // A click on the corner selects every data cell.
        clickCell(0, 0);
        // 30 rows by 17 columns, 510 cells. The click clears the current record, as one on a title
        // does.
        QCOMPARE(grid->selectedCellCount(), 30 * 17);
        QCOMPARE(fixture->window().workspace().database().currentRecordIndex(), -1);
    }

    void assistiveToolsReadTitlesAndRowNumbersAsHeaders() {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table != nullptr && table->tableInterface() != nullptr);
        // Titles and row numbers are not counted as cells here, so the table reads as 30 by 17 and
        // not 31 by 18.
        QCOMPARE(table->tableInterface()->columnCount(), 17);
        QCOMPARE(table->tableInterface()->rowCount(), 30);
        // This variable hides the member function cell() for the rest of the slot. The position
        // (0, 0) is the first data cell, which cell() would call (1, 1).
        QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 0);
        QVERIFY(cell != nullptr && cell->tableCellInterface() != nullptr);
        QCOMPARE(cell->text(QAccessible::Name), u("公司0"));
        const QList<QAccessibleInterface*> columnHeaders =
            cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(columnHeaders.size(), 1);
        QCOMPARE(columnHeaders.first()->text(QAccessible::Name), u("公司名称"));
        const QList<QAccessibleInterface*> rowHeaders =
            cell->tableCellInterface()->rowHeaderCells();
        QCOMPARE(rowHeaders.size(), 1);
        QCOMPARE(rowHeaders.first()->text(QAccessible::Name), QString::number(recordNo(0)));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(grid->cornerButton())->text(QAccessible::Name),
            u("公司编号"));
    }

    void everyBoxIsReadByItsLabel() {
        // Comparing lists and not a count makes a failure print the boxes that have no name.
        QCOMPARE(testing::unnamedBoxes(w), QStringList());
        QCOMPARE(testing::accessibleName(w->pageBox()), u("第页"));
        QCOMPARE(testing::accessibleName(w->pageCountBox()), u("总页"));
        QCOMPARE(testing::accessibleName(w->databaseTotalField()), u("数据库记录总数："));
    }

    void enterAndEscapeCloseNothing() {
        platform::recordingMessages().clear();
        // Remembered so that a key that pages or jumps is noticed at the end.
        const int page = fixture->window().workspace().database().currentPageNo();
        // Return on a selected grid row opens its record dialog: close it as it opens.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
        closer.start();
        // The two buttons matter most: on page one the first-page button would record "已是第一页!" if
        // a key pressed it, and the empty message list below rules that out.
        QWidget* targets[] = {w->pageBox(),    grid,           w->firstButton(),
                              w->jumpButton(), w->scopeList(), w->databaseTotalField(),
                              w->tabs()};
        for (QWidget* t : targets) {
            t->setFocus();
            for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(t, k);
        }
        QVERIFY(w->isVisible());
        QVERIFY(shown().empty());
        QCOMPARE(fixture->window().workspace().database().currentPageNo(), page);
    }

    void maximiseAndRestoreMoveOnlyTheRightControls() {
        const QRect gridBefore = grid->geometry();
        const QRect jumpBefore = w->jumpButton()->geometry();
        QLabel* status = w->fieldLabel(platform::Field::statusLine);
        QLabel* advert = w->fieldLabel(platform::Field::advertLine);
        const QRect statusBefore = status->geometry();
        const QRect advertBefore = advert->geometry();
        const QRect tabsBefore = w->tabs()->geometry();
        const QSize clientBefore = w->clientArea()->size();

        w->showMaximized();
        // The new size may arrive later through the event loop, so this waits for it. The
        // differences below would be zero if they were taken too early.
        QTRY_VERIFY(w->clientArea()->size() != clientBefore);
        const int dx = w->clientArea()->width() - clientBefore.width();
        const int dy = w->clientArea()->height() - clientBefore.height();
        // With a client area 200 wider and 100 higher, the grid grows by both, the jump button
        // moves down 100, the advertisement line moves 200 right and 100 down, and the status line
        // moves down 100 and gets 200 wider. The tabs stay as they are.
        QCOMPARE(grid->geometry(), gridBefore.adjusted(0, 0, dx, dy));
        QCOMPARE(w->jumpButton()->geometry(), jumpBefore.translated(0, dy));
        QCOMPARE(advert->geometry(), advertBefore.translated(dx, dy));
        QCOMPARE(status->geometry(), QRect(statusBefore.x(), statusBefore.y() + dy,
                                           statusBefore.width() + dx, statusBefore.height()));
        QCOMPARE(w->tabs()->geometry(), tabsBefore);

        w->showNormal();
        QTRY_COMPARE(w->clientArea()->size(), clientBefore);
        // Restoring has to give the exact old rectangles, so the moves must not add up over
        // repeated changes of size.
        QCOMPARE(grid->geometry(), gridBefore);
        QCOMPARE(w->jumpButton()->geometry(), jumpBefore);
        QCOMPARE(advert->geometry(), advertBefore);
        QCOMPARE(status->geometry(), statusBefore);

        // Minimising reports nothing usable and changes nothing.
        w->showMinimized();
        // Gives the window time to handle the minimising before it is restored.
        QTest::qWait(20);
        w->showNormal();
        QTRY_COMPARE(w->clientArea()->size(), clientBefore);
        QCOMPARE(grid->geometry(), gridBefore);
    }

    void theBorderIsFixedWhileTheWindowIsNormal() {
        const QSize normal = w->size();
        w->resize(normal + QSize(120, 80));
        // The larger size may hold for a moment before the window returns to its normal one, so
        // the check waits.
        QTRY_COMPARE(w->size(), normal);
        QCOMPARE(w->clientArea()->size(), w->lastClientSize());
    }

    void theBuilderPageIsBuiltButNeverShown() {
        const auto pages = w->findChildren<BuilderPage*>();
        QCOMPARE(pages.size(), 1);
        QVERIFY(!pages.first()->isVisible());
        // A negative index means that the page is not among the tabs, so the user cannot reach it
        // by switching tabs.
        QVERIFY(w->tabs()->indexOf(pages.first()) < 0);
    }

    void tabsShowOnePageAtATime() {
        QWidget* search = w->localSearchPage();
        QVERIFY(search->isVisible());
        w->tabs()->setCurrentIndex(1);
        QVERIFY(!search->isVisible());
        // The customer page may be null, so it is checked only when there is one.
        if (w->customerPage() != nullptr) QVERIFY(w->customerPage()->isVisible());
        QCOMPARE(cell(1, 0), QString::number(recordNo(0)));  // the grid keeps its rows
        w->tabs()->setCurrentIndex(0);
        QVERIFY(search->isVisible());
        if (w->customerPage() != nullptr) QVERIFY(!w->customerPage()->isVisible());
        // The pages sit in the tab control, 20 pixels below its top, 10 short of its right.
        QCOMPARE(search->parentWidget(), static_cast<QWidget*>(w->tabs()));
        // Against the tab control the page starts 20 lower, ends 10 short of the right edge and 20
        // short of the bottom. In a control of 300 by 500 it lies at (0, 20) and measures 290 by
        // 460.
        QCOMPARE(search->geometry(), w->tabs()->rect().adjusted(0, 20, -10, -20));
    }

    void aClickOnTheAdvertisementLineOpensTheAdShown() {
        platform::recordingUrlOpener().clear();
        // The advertisement text may arrive only after a while, and a click on the empty line
        // would have no ad to open.
        QTRY_VERIFY_WITH_TIMEOUT(!w->fieldLabel(platform::Field::advertLine)->text().isEmpty(),
                                 5000);
        QTest::mouseClick(w->fieldLabel(platform::Field::advertLine), Qt::LeftButton);
        const std::vector<std::string> opened = platform::recordingUrlOpener().opened();
        QCOMPARE(opened.size(), std::size_t(1));
        // rfind() with position 0 can match only at the very start, so this tests the beginning of
        // the address.
        QVERIFY(opened[0].rfind("http://", 0) == 0);
    }

    void fieldsWrittenFromAnotherThreadArriveOnTheGuiThread() {
        platform::WindowFields& fields = w->fields();
        std::thread writer(
            [&fields] { fields.setText(platform::Field::advertLine, g("广告文字")); });
        // The GUI thread waits here without running its event loop. setText() must therefore hand
        // the text over and return. If it waited for the GUI thread, both would hang.
        writer.join();
        // The text reaches the label only when the event loop runs, which this macro does while it
        // waits.
        QTRY_COMPARE(w->fieldLabel(platform::Field::advertLine)->text(), u("广告文字"));
        // On the GUI thread the text is there at once.
        fields.setText(platform::Field::statusLine, g("搜索进度: 42%"));
        // Checked without running the event loop, so the write must have gone straight to the
        // label and not into a queue.
        QCOMPARE(w->fieldLabel(platform::Field::statusLine)->text(), u("搜索进度: 42%"));
    }
};

// Creates the application object and runs the slots in order. The moc output included below is
// needed because the class is declared in this source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
