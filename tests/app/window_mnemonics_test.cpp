// The keys of the main window's kind: Alt+letter presses the window's control of that letter
// even when a menu title shares it, other titles still open with Alt+letter, F10 opens the
// first menu, and text boxes never receive the letter.
#include "app/shell/window_mnemonics.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace zorvik;

// Each test sends keys straight to a widget of a real, active window and then looks at clicks,
// menu visibility or focus. Effects that may arrive through the event loop are awaited with the
// QTRY macros.
class WindowMnemonicsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> window_;
    // The menus and controls belong to window_ through Qt's parent links, so these pointers dangle
    // from cleanup() until the next init() sets them again.
    QMenu* fileMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QPushButton* first_ = nullptr;    // 首页(&F): shares F with 文件(&F)
    QPushButton* hiddenH_ = nullptr;  // 隐藏(&H): hidden, so 帮助(&H) keeps H
    QPushButton* search1_ = nullptr;  // two controls share S; no menu title has it
    QPushButton* search2_ = nullptr;
    QLineEdit* edit_ = nullptr;
    WindowMnemonics* keys_ = nullptr;

    // Closes whichever menu is open and waits until both are gone, since an open popup would take
    // the keyboard.
    void closeMenus() {
        for (QMenu* m : {fileMenu_, helpMenu_})
            if (m->isVisible()) m->close();
        QTRY_VERIFY(!fileMenu_->isVisible() && !helpMenu_->isVisible());
    }

  private slots:
    // Runs before each test, so a test may hide or disable a control without affecting the next
    // one.
    void init() {
        window_ = std::make_unique<QMainWindow>();
        fileMenu_ = window_->menuBar()->addMenu(QStringLiteral("文件(&F)"));
        fileMenu_->addAction(QStringLiteral("退出(&X)"));
        helpMenu_ = window_->menuBar()->addMenu(QStringLiteral("帮助(&H)"));
        helpMenu_->addAction(QStringLiteral("关于(&A)"));
        auto* client = new QWidget;
        auto* layout = new QVBoxLayout(client);
        edit_ = new QLineEdit;
        first_ = new QPushButton(QStringLiteral("首页(&F)"));
        hiddenH_ = new QPushButton(QStringLiteral("隐藏(&H)"));
        search1_ = new QPushButton(QStringLiteral("搜索(&S)"));
        search2_ = new QPushButton(QStringLiteral("搜索(&S)"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{edit_, first_, hiddenH_, search1_, search2_})
            layout->addWidget(w);
        window_->setCentralWidget(client);
        keys_ = WindowMnemonics::install(*window_);
        window_->show();
        // Hidden only after install(), so the tests on H also need a control's visibility to count
        // after the keys were installed.
        hiddenH_->hide();
        window_->activateWindow();
        // Shortcuts work only in the active window, and setFocus() below gives real keyboard focus
        // only there.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Most keys below are sent to this box, so a letter that slips through would show up as
        // its text.
        edit_->setFocus();
    }

    void cleanup() { window_.reset(); }

    void theMenuBarStaysOutOfTheTabOrder() {
        QCOMPARE(window_->menuBar()->focusPolicy(), Qt::NoFocus);
        // Four controls are visible, so eight presses are enough to go round the focus chain. Each
        // press goes to the widget the previous one focused.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(!window_->menuBar()->hasFocus());
        }
    }

    // A control is returned only when a menu title has the letter and a visible, enabled control
    // has it too; each nullptr below lacks one of these.
    void whichControlTakesAMenuLetter() {
        QCOMPARE(keys_->controlTakingMenuMnemonic(Qt::Key_F),
                 static_cast<QAbstractButton*>(first_));
        QCOMPARE(keys_->controlTakingMenuMnemonic(Qt::Key_H), nullptr);  // its control is hidden
        QCOMPARE(keys_->controlTakingMenuMnemonic(Qt::Key_S), nullptr);  // no menu title has S
        QCOMPARE(keys_->controlTakingMenuMnemonic(Qt::Key_X), nullptr);  // an entry, not a title
        // The answer follows the control's present state: the same button that took F above no
        // longer does once disabled.
        first_->setEnabled(false);
        QCOMPARE(keys_->controlTakingMenuMnemonic(Qt::Key_F), nullptr);
    }

    void altFPressesTheButtonOnceAndOpensNoMenu() {
        QSignalSpy clicks(first_, &QPushButton::clicked);
        QTest::keyClick(edit_, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(clicks.count(), 1);
        // A second click, say from the button's own shortcut, could come later than the first, so
        // the count is checked again after a pause.
        QTest::qWait(100);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!fileMenu_->isVisible());
        QCOMPARE(edit_->text(), QString());  // the letter did not reach the box
        // From the button itself too.
        QTest::keyClick(first_, Qt::Key_F, Qt::AltModifier);
        // The spy counts on from the first press: 1 + 1 = 2.
        QTRY_COMPARE(clicks.count(), 2);
        QVERIFY(!fileMenu_->isVisible());
    }

    void withoutTheControlAltFOpensTheMenu() {
        first_->hide();
        QTest::keyClick(edit_, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(fileMenu_->isVisible());
        closeMenus();
    }

    void altHOpensItsMenu() {
        // A hidden button must not be clicked even though it carries the letter.
        QSignalSpy hidden(hiddenH_, &QPushButton::clicked);
        QTest::keyClick(edit_, Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(helpMenu_->isVisible());
        QCOMPARE(hidden.count(), 0);
        closeMenus();
    }

    void altAloneLightsTheFirstTitleAndItsLetterOpensIt() {
        // H opens a title other than the lit one, F the lit one itself. In the second round F must
        // reach the menu although the button 首页(&F) is visible.
        for (QMenu* wanted : {helpMenu_, fileMenu_}) {
            // Alt goes down and up with no letter between, which is what lights the menu bar
            // instead of pressing a mnemonic.
            QTest::keyPress(edit_, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(edit_, Qt::Key_Alt, Qt::NoModifier);
            QTRY_COMPARE(window_->menuBar()->activeAction(), fileMenu_->menuAction());
            QVERIFY(!fileMenu_->isVisible());  // lit, not opened
            // The letter is sent without Alt, to the menu bar, which handles the keys while a
            // title is lit.
            QTest::keyClick(window_->menuBar(), wanted == helpMenu_ ? Qt::Key_H : Qt::Key_F);
            QTRY_VERIFY(wanted->isVisible());
            // Esc closes the menu, Esc again leaves the menu bar, back to the box.
            QTest::keyClick(wanted, Qt::Key_Escape);
            // The popup must be gone before the next Esc, which is meant for the menu bar.
            QTRY_VERIFY(!wanted->isVisible());
            QTest::keyClick(window_->menuBar(), Qt::Key_Escape);
            // Focus has to be back in the box before the next round starts there.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit_));
            QCOMPARE(edit_->text(), QString());
        }
    }

    void f10OpensTheFirstMenu() {
        QTest::keyClick(edit_, Qt::Key_F10);
        QTRY_VERIFY(fileMenu_->isVisible());
        QVERIFY(!helpMenu_->isVisible());
        QCOMPARE(edit_->text(), QString());
        closeMenus();
    }

    void aLetterSharedByTwoControlsIsLeftToQt() {
        QSignalSpy one(search1_, &QPushButton::clicked);
        QSignalSpy two(search2_, &QPushButton::clicked);
        QTest::keyClick(edit_, Qt::Key_S, Qt::AltModifier);
        // Either button may get the focus first, so both are accepted, and the clicks are added up
        // for the same reason.
        QTRY_VERIFY(search1_->hasFocus() || search2_->hasFocus());  // ambiguous: focus moves
        QCOMPARE(one.count() + two.count(), 0);
    }

    void keysOfOtherWindowsAreTheirs() {
        // It has no parent, so it is a window of its own; its button is deleted with it when the
        // test ends.
        QWidget other;
        auto* button = new QPushButton(QStringLiteral("文件(&F)"), &other);
        QSignalSpy clicks(first_, &QPushButton::clicked);
        QSignalSpy otherClicks(button, &QPushButton::clicked);
        other.show();
        other.activateWindow();
        // The main window stays visible with its own F button and F menu; only the active window
        // tells the two apart.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(button, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(otherClicks.count(), 1);
        QCOMPARE(clicks.count(), 0);
    }
};

QTEST_MAIN(WindowMnemonicsTest)
#include "window_mnemonics_test.moc"
