// Calling from the window: the grid's number cells and the record dialog's number boxes
// offer "拨打 <number>" (and Ctrl+Return calls), every other right-click of the grid does
// nothing, a started call opens the company's marketing page with the time of the call and
// records nothing by itself, a call that cannot start says so; and "下一家(&X)" walks the
// list to the next company without a version of today, across pages.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/customer/customer_management.h"
#include "app/grid/result_grid.h"
#include "app/record/contact_page.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/paging_commands.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"
#include "support/modal_dialog.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

QAction* lastAction(QMenu* menu) {
    return menu->actions().isEmpty() ? nullptr : menu->actions().last();
}

// A desktop without a tel: handler.
// Records what it is handed; once `noHandler` is set, the desktop has no handler for calls.
class TestOpener : public platform::RecordingUrlOpener {
  public:
    bool noHandler = false;
    platform::CallUriOutcome openCallUri(const std::string& uri, std::string& error) override {
        if (noHandler) return platform::CallUriOutcome::noHandler;
        return RecordingUrlOpener::openCallUri(uri, error);
    }
};

}  // namespace

class CallingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();
    platform::RecordingWindowFields fields_;
    TestOpener opened_;
    platform::WindowPorts ports() { return {messages_, fields_, opened_}; }
    QString nameOf(int record) const { return qt("客户公司") + QString::number(record); }
    std::uint32_t recordNoAt(int place) {
        return db_->workspace().database().locatorAt(place)->recordNo;
    }

  private slots:
    void init() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(37));
        QVERIFY(db_->opened());
        messages_.clear();
        opened_.clear();
        opened_.noHandler = false;
    }
    void cleanup() {
        platform::setClockOverride({});
        db_.reset();
    }

    void gridNumberCellsCallAndTheDialogWaitsForTheOutcome() {
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, messages_, fields, opened_);
        attachCustomerManagement(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.fillGrid(db_->workspace().database().goFirstPage());
        ResultGrid* grid = window.resultGrid();

        // Only the number cells of rows with a record offer a call.
        for (int column : {1, 2, 9, 11, 14})
            QCOMPARE(grid->callMenuAt(grid->cellSpot(4, column).centre), nullptr);
        std::unique_ptr<QMenu> menu(grid->callMenuAt(grid->cellSpot(4, 6).centre));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), qt("拨打 010-60003"));

        // A right-click elsewhere opens nothing.
        QContextMenuEvent onName(QContextMenuEvent::Mouse, grid->cellSpot(4, 1).centre,
                                 grid->viewport()->mapToGlobal(grid->cellSpot(4, 1).centre));
        QApplication::sendEvent(grid->viewport(), &onName);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Choosing the entry calls and opens that company's marketing page.
        db_->workspace().database().setCurrentRecordIndex(0);
        QString shown, callTime;
        bool statusFocused = false;
        int tab = -1;
        QVERIFY(whileModal<RecordDialog>([&] { menu->actions().first()->trigger(); },
                                         [&](RecordDialog& d) {
                                             QTRY_VERIFY(d.contactPage()->statusList()->hasFocus());
                                             statusFocused = true;
                                             shown = d.contactPage()->companyNameBox()->text();
                                             tab = d.tabs()->currentIndex();
                                             callTime = d.callTimeLabel()->text();
                                         }));
        QVERIFY(statusFocused);
        QCOMPARE(shown, nameOf(3));
        QCOMPARE(tab, 0);
        QVERIFY2(callTime.startsWith(qt("拨打时间: ")), qPrintable(callTime));
        QCOMPARE(opened_.opened(), std::vector<std::string>({"tel:01060003"}));
        MarketingRecord none;
        QVERIFY(!workspace.customers().loadMarketingRecord(recordNoAt(3), none));  // nothing saved

        // Ctrl+Return on a selected fax cell calls it.
        opened_.clear();
        grid->setFocus();
        grid->setCurrentCell(1, 7);  // grid row 2, column 8
        QVERIFY(whileModal<RecordDialog>(
            [&] { QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier); },
            [&](RecordDialog& d) { shown = d.contactPage()->companyNameBox()->text(); }));
        QCOMPARE(shown, nameOf(1));
        QCOMPARE(opened_.opened(), std::vector<std::string>({"tel:01080001"}));

        // Without a handler: the message, and no dialog.
        opened_.noHandler = true;
        std::unique_ptr<QMenu> again(grid->callMenuAt(grid->cellSpot(6, 8).centre));
        QVERIFY(again);
        QVERIFY(!whileModal<RecordDialog>([&] { again->actions().first()->trigger(); },
                                          [](RecordDialog&) {}));
        QCOMPARE(messages_.messages().size(), 1u);
        QVERIFY(QString::fromUtf8(platform::fromGbk(messages_.lastMessage()).c_str())
                    .contains(qt("拨号命令")));
    }

    void dialogNumberBoxesCallTheRecordsNumber() {
        db_->workspace().database().goFirstPage();
        db_->workspace().database().setCurrentRecordIndex(5);
        RecordDialog dialog(db_->workspace(), ports());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ContactPage* page = dialog.contactPage();
        const int layoutBefore = dialog.closeButton()->geometry().x();

        std::unique_ptr<QMenu> menu(page->numberBoxMenu(page->phoneBox(0)));
        QVERIFY(menu->actions().size() > 3);  // the box's own entries stay
        QCOMPARE(lastAction(menu.get())->text(), qt("拨打 010-60005"));
        std::unique_ptr<QMenu> empty(page->numberBoxMenu(page->mobileBox(0)));
        for (QAction* a : empty->actions()) QVERIFY(!a->text().startsWith(qt("拨打")));

        lastAction(menu.get())->trigger();
        QCOMPARE(opened_.opened(), std::vector<std::string>({"tel:01060005"}));
        QTRY_VERIFY(page->statusList()->hasFocus());
        QVERIFY(dialog.callTimeLabel()->text().startsWith(qt("拨打时间: ")));

        // Ctrl+Return in a box calls the record's number, not a text typed over it.
        opened_.clear();
        page->mobileBox(2)->setFocus();
        page->mobileBox(2)->setText(QStringLiteral("999"));
        QTest::keyClick(page->mobileBox(2), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(opened_.opened(), std::vector<std::string>({"tel:13900005"}));
        QCOMPARE(dialog.closeButton()->geometry().x(), layoutBefore);
        QVERIFY(messages_.messages().empty());

        // A move to another company clears the time of the call.
        QTest::mouseClick(dialog.nextButton(), Qt::LeftButton);
        QVERIFY(dialog.callTimeLabel()->text().isEmpty());
    }

    void nextCompanyWalksAcrossPagesToOneWithoutAVersionToday() {
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, messages_, fields, opened_);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        db_->workspace().database().setViewMode(kViewSearchResult);
        window.showFirstResultPage();
        CustomerStore& store = workspace.customers();
        // Saved today: places 28 to 31; saved yesterday: 33.
        platform::SystemTime yesterday = platform::utcNow();
        yesterday.hour = 2;  // 10:00 in UTC+8, of the day before today's
        platform::setClockOverride([&] {
            platform::SystemTime t = yesterday;
            t.day -= 1;
            if (t.day == 0) t.day = 1, t.month = t.month == 1 ? 12 : t.month - 1;
            return t;
        });
        QCOMPARE(store.saveMarketingRecord(recordNoAt(33), gbk("昨天"), 1), 0);
        platform::setClockOverride({});
        for (int place : {28, 29, 30, 31})
            QCOMPARE(store.saveMarketingRecord(recordNoAt(place), gbk("今天"), 2), 0);

        db_->workspace().database().setCurrentRecordIndex(27);
        RecordDialog dialog(workspace, window.ports(), &window);
        dialog.setPageShower([&window](const PageMove& m) { window.showPageMove(m); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.nextCompanyButton()->isEnabled());
        QCOMPARE(dialog.nextCompanyButton()->text(), qt("下一家(&X)"));

        struct Step {
            int page, slot, record;
        };
        for (const Step& s : {Step{2, 2, 32}, Step{2, 3, 33}, Step{2, 4, 34}}) {
            QTest::mouseClick(dialog.nextCompanyButton(), Qt::LeftButton);
            QCOMPARE(db_->workspace().database().currentPageNo(), s.page);
            QCOMPARE(db_->workspace().database().currentRecordIndex(), s.slot);
            QCOMPARE(dialog.contactPage()->companyNameBox()->text(), nameOf(s.record));
            QCOMPARE(window.resultGrid()->cellText(1, 1), nameOf(30));  // the grid shows page 2
        }
        QVERIFY(messages_.messages().empty());
        MarketingRecord none;
        QVERIFY(!store.loadMarketingRecord(recordNoAt(32), none));  // the walk saved nothing

        // Past the last company without a version today: a message, nothing moves.
        for (int place : {35, 36})
            QCOMPARE(store.saveMarketingRecord(recordNoAt(place), gbk("今天"), 2), 0);
        QTest::mouseClick(dialog.nextCompanyButton(), Qt::LeftButton);
        QCOMPARE(platform::fromGbk(messages_.lastMessage()),
                 std::string("后面没有今天还未记录的公司了"));
        QCOMPARE(db_->workspace().database().currentPageNo(), 2);
        QCOMPARE(db_->workspace().database().currentRecordIndex(), 4);

        // From the last slot of page 1 the walk goes on at the top of page 2.
        window.showPageMove(jumpToPage(db_->workspace().database(), 1, messages_));
        db_->workspace().database().setCurrentRecordIndex(29);
        for (int place : {30, 31})
            QVERIFY(store.saveMarketingRecord(recordNoAt(place), "", 0) == 0);
        QTest::mouseClick(dialog.nextCompanyButton(), Qt::LeftButton);
        QCOMPARE(db_->workspace().database().currentPageNo(), 2);
        QCOMPARE(db_->workspace().database().currentRecordIndex(), 2);
    }

    void nextCompanyIsOffOnTheWholeDatabase() {
        db_->workspace().database().setViewMode(kViewWholeDatabase);
        db_->workspace().database().setCurrentRecordIndex(0);
        RecordDialog dialog(db_->workspace(), ports());
        QVERIFY(!dialog.nextCompanyButton()->isEnabled());
    }
};

QTEST_MAIN(CallingTest)
#include "calling_test.moc"
