// The number lookup from the keyboard in the started main window: Ctrl+K and the 文件 menu
// entry open the dialog; a number, or part of one, with or without its dash, shows the
// companies found in the grid like any search; none found keeps the dialog open.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/grid/number_lookup_dialog.h"
#include "app/grid/result_grid.h"
#include "app/shell/main_menu.h"
#include "app/shell/main_window.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "support/shell_fixture.h"

using namespace zorvik;

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

class NumberLookupTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ShellFixture> fixture;
    MainWindow* w = nullptr;

    QString field(platform::Field f) const { return w->fieldLabel(f)->text(); }

    // Opens the dialog with Ctrl+K, types `number`, presses "查找(&F)"; returns whether the
    // dialog closed itself, after closing it with "关闭(&C)" otherwise.
    bool lookUp(const QString& number) {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) qWarning("the main window is not active");
        bool closedItself = false, seen = false;
        // Answers the dialog once it is open (the key press below runs it modally).
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<NumberLookupDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || seen) return;
            seen = true;
            poll.stop();
            d->numberBox()->setText(number);
            QTest::mouseClick(d->findButton(), Qt::LeftButton);
            closedItself = !d->isVisible();
            if (!closedItself) QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        });
        poll.start();
        QTest::keyClick(w, Qt::Key_K, Qt::ControlModifier);
        poll.stop();
        if (!seen) qWarning("the number lookup dialog did not open");
        return closedItself && seen;
    }

  private slots:
    void initTestCase() {
        testing::keepAdvertisementsLocal();
        fixture = std::make_unique<testing::ShellFixture>(95);
        QCOMPARE(fixture->start(), 0);
        w = &fixture->window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { fixture.reset(); }
    void init() { platform::recordingMessages().clear(); }

    void menuEntryAndItsKey() {
        QMenu* file = nullptr;
        for (QAction* a : w->menuBar()->actions())
            if (a->text() == u("文件(&F)")) file = a->menu();
        QVERIFY(file != nullptr);
        QStringList texts;
        for (QAction* a : file->actions()) texts << a->text();
        QVERIFY2(texts.contains(u("按号码查找(&K)...\tCtrl+K")), qPrintable(texts.join(u("|"))));
        bool bound = false;
        for (QAction* a : w->actions())
            bound = bound || a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_K);
        QVERIFY(bound);
    }

    // A whole number with its dash finds one company; its part "1380000004" finds the ten
    // mobiles 13800000040 to 13800000049; both in database order, as the grid shows them
    // (its first row holds the column headers).
    void numbersFoundShowInTheGrid() {
        QVERIFY(lookUp(u("010-60000042")));
        QCOMPARE(field(platform::Field::resultCount), u(" 1 "));
        QCOMPARE(w->resultGrid()->cellText(1, 1), u("公司42"));
        QCOMPARE(fixture->window().workspace().database().viewMode(), int(kViewSearchResult));
        QCOMPARE(field(platform::Field::condition), u("'号码:01060000042'"));

        QVERIFY(lookUp(u("1380000004")));
        QCOMPARE(field(platform::Field::resultCount), u(" 10 "));
        for (int r = 0; r < 10; ++r)
            QCOMPARE(w->resultGrid()->cellText(r + 1, 1), u("公司4") + QString::number(r));
        QVERIFY(platform::recordingMessages().messages().empty());
    }

    void nothingFoundOrNoDigitKeepsTheDialogAndTheResults() {
        QVERIFY(!lookUp(u("99999999")));
        QCOMPARE(
            QString::fromStdString(platform::fromGbk(platform::recordingMessages().lastMessage())),
            u("无相关搜索结果！"));
        QVERIFY(!lookUp(u("无号码")));
        QCOMPARE(
            QString::fromStdString(platform::fromGbk(platform::recordingMessages().lastMessage())),
            u("请输入要查找的号码！"));
        QCOMPARE(field(platform::Field::resultCount), u(" 10 "));
    }
};

QTEST_MAIN(NumberLookupTest)
#include "number_lookup_test.moc"
