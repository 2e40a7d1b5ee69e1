// The menu bar: entries, captions and order, the export entry, Ctrl+P bound to
// nothing, exit closing the window, help and update addresses, and both forms of the About box.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/exchange/export_command.h"
#include "app/grid/grid_printer.h"
#include "app/grid/result_grid.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/shell/about_box.h"
#include "app/shell/main_menu.h"
#include "app/shell/main_window.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/open_steps.h"
#include "startup/workspace.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

using namespace zorvik;

namespace {

// Put into the environment by initTestCase() and reused to build the expected help and update
// addresses, so both sides of those compares follow from this one value.
constexpr char kSite[] = "http://127.0.0.1:9/maker";

// The captions of a menu's entries in order, separators as "-".
QStringList captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Reads only the titles on the bar itself; the entries inside a menu come from captions().
QStringList allMenuActionTexts(const QMenuBar& bar) {
    QStringList out;
    for (const QAction* top : bar.actions()) out << top->text();
    return out;
}

// Runs `check` on the modal widget once it is up (polled from the event loop the modal
// dialog runs), then lets `check` close it.
void whenModalOpens(const std::function<void(QWidget*)>& check, bool* seen) {
    // On the heap because it must outlive this call: callers arm the poll first and only then
    // trigger the entry, which blocks until the dialog closes. `check` is copied into the timer,
    // but `seen` and whatever `check` captures by reference must live until then.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, check, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before `check` runs, since a click made there can process events and a second
        // timeout would answer the same dialog again. The timer goes by deleteLater because this
        // lambda runs inside its own signal.
        poll->stop();
        poll->deleteLater();
        *seen = true;
        check(modal);
    });
    poll->start();
}

// Counts close events of a window.
class CloseCounter : public QObject {
  public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) ++closes;
        // False lets the event go on to the window, so the window still closes and a test can
        // check both the count and the visibility.
        return false;
    }
};

}  // namespace

// One database of 45 companies and its workspace serve the whole run, while init() builds a fresh
// window, grid and menus for each test. Print requests end in a counter instead of a dialog. Tests
// that replace the export chooser put the real one back with an empty function.
class MenusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::ScopedTempDir> dir_;
    // Declared after dir_ so that it is also destroyed before it; cleanupTestCase() keeps the same
    // order explicitly.
    std::unique_ptr<Workspace> workspace_;  // of dir_, for the menus' dialogs
    std::unique_ptr<QMainWindow> window_;
    // Owned by window_ as its child, so it is valid only between init() and cleanup().
    QTableWidget* grid_ = nullptr;
    MainMenu menu_;
    int printRequests_ = 0;
    // Written by the print chooser along with printDocName_. init() resets only the count, so a
    // test compares printRequests_ before it relies on these two.
    QWidget* printParent_ = nullptr;
    QString printDocName_;

  private slots:
    void initTestCase() {
        qputenv("ZORVIK_MAKER_SITE", kSite);
        QCOMPARE(QString::fromStdString(platform::settings().makerSite),
                 QString::fromLatin1(kSite));
        // The order is fixed: first the temporary directory, then the numbered database, then the
        // workspace that opens it from the current directory.
        dir_ = std::make_unique<testing::ScopedTempDir>();
        testing::writeNumberedDatabase(45);
        workspace_ = std::make_unique<Workspace>(platform::currentDirectory());
        QCOMPARE(
            workspace_->database().openDatabase(platform::currentDirectory(), workspace_->errors(),
                                                finalOpenSteps(workspace_->marketing())),
            1);
        // Any print request is counted and cancelled, so no dialog can block a test.
        setPrinterChooser([this](QPrinter& printer, QWidget* parent) {
            ++printRequests_;
            printParent_ = parent;
            // The printer arrives with its document name already set, which is how the tests can
            // compare that name with the window title although nothing is printed.
            printDocName_ = printer.docName();
            return false;
        });
    }

    void init() {
        window_ = std::make_unique<QMainWindow>();
        window_->setWindowTitle(QStringLiteral("Zorvik(Kestrow) 2.2.1"));
        grid_ = new QTableWidget(31, 18, window_.get());
        window_->setCentralWidget(grid_);
        menu_ = fillMainMenu(*window_->menuBar(), *window_, *grid_, *workspace_,
                             {platform::messages(), platform::fields(), platform::urlOpener()});
        // The recorder is shared by the whole run, so addresses opened in an earlier test would
        // otherwise appear in the next one's list.
        platform::recordingUrlOpener().clear();
        printRequests_ = 0;
    }

    void cleanup() { window_.reset(); }

    void cleanupTestCase() {
        // The installed chooser captures `this`, so it is taken out before the test object goes
        // away.
        setPrinterChooser({});
        workspace_.reset();
        dir_.reset();
    }

    void menuEntriesInOrder() {
        QCOMPARE(allMenuActionTexts(*window_->menuBar()),
                 QStringList({qtLiteral("文件(&F)"), qtLiteral("帮助(&H)")}));
        // Qt shows the text after the tab in the shortcut column of the menu; it binds no key by
        // itself, so these captions say nothing about what the key does.
        QCOMPARE(captions(menu_.fileMenu),
                 QStringList({qtLiteral("打印当前页(&P)...\tCtrl+P"),
                              qtLiteral("按号码查找(&K)...\tCtrl+K"),
                              qtLiteral("在备注中查找(&O)..."), "-", qtLiteral("导出到(&E)..."),
                              qtLiteral("加入团队(&W)..."), qtLiteral("拨号命令(&D)..."), "-",
                              qtLiteral("营销统计(&G)..."), "-", qtLiteral("退出(&X)")}));
        QCOMPARE(captions(menu_.helpMenu),
                 QStringList({qtLiteral("帮助(&H)..."), "-", qtLiteral("检查更新(&U)..."), "-",
                              qtLiteral("关于(&A)"), "-", qtLiteral("关于Kestrow软件(&B)...")}));
        QCOMPARE(menu_.aboutPlain->data().toInt(), kAboutSystemCommand);
        // Pins the number itself: the compare above would still pass if the constant and the entry
        // changed together.
        QCOMPARE(kAboutSystemCommand, 16);
    }

    // "导出到(&E)..." is active and exports every page of the current set (45 companies,
    // two pages) to the file the save dialog (replaced here) names; a cancelled dialog
    // writes nothing.
    void exportEntryExportsEveryPageOfTheResults() {
        for (QMenu* m : {menu_.fileMenu, menu_.helpMenu})
            for (QAction* a : m->actions())
                if (!a->isSeparator()) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        QString suggested;
        const QString target = QDir::current().absoluteFilePath(QStringLiteral("export.csv"));
        // Captures locals by reference, so it must be replaced before this function returns; the
        // empty chooser further down does that.
        setExportFileChooser([&](QWidget*, const QString& name) {
            suggested = name;
            return target;
        });
        platform::recordingFields().clear();
        menu_.exportTo->trigger();
        QCOMPARE(suggested, qtLiteral("全部公司.csv"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // With 46 lines each ended by CR LF, the split at LF gives 46 pieces plus an empty last
        // one, 47 in all. Each piece but the last keeps its CR, so the checks below compare
        // beginnings.
        QCOMPARE(lines.size(), 47);  // header, 45 companies, nothing after the last CR LF
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBF" + qtLiteral("公司编号,公司名称").toUtf8()));
        // Index 0 is the header, so index 45 is the last company. Finding 11000045 there shows
        // that the export went past the first page.
        QVERIFY(lines[45].startsWith("11000045,"));
        QCOMPARE(toQt(platform::recordingFields().text(platform::Field::statusLine)),
                 qtLiteral("已导出 45 条记录到 export.csv。"));
        file.close();
        // The file has to be gone before the next step, where its absence proves that a cancelled
        // dialog writes nothing.
        QVERIFY(file.remove());
        // An empty path is what a cancelled dialog returns.
        setExportFileChooser([](QWidget*, const QString&) { return QString(); });
        menu_.exportTo->trigger();
        QVERIFY(!QFile::exists(target));
        // A folder that cannot be written: the reason in a message, no file.
        const QString nowhere =
            QDir::current().absoluteFilePath(QStringLiteral("missing/export.xlsx"));
        setExportFileChooser([&](QWidget*, const QString&) { return nowhere; });
        platform::recordingMessages().clear();
        menu_.exportTo->trigger();
        setExportFileChooser({});
        QCOMPARE(toQt(platform::recordingMessages().lastMessage()),
                 qtLiteral("导出失败：文件夹不存在"));
        // Checks the folder rather than the file: a failed export must not create the missing
        // directory either.
        QVERIFY(!QFileInfo::exists(QDir::current().absoluteFilePath(QStringLiteral("missing"))));
    }

    // The real save dialog offers "公式原样写出(&R)", off by default and off for XLSX, whose
    // text cells are never evaluated. Unticked, a note that a spreadsheet would evaluate
    // goes out with an apostrophe; ticked, as written.
    void exportDialogOffersTheRawFormOnlyAsAChoice() {
        setExportFileChooser({});
        bool seen = false, wasOff = false, offForXlsx = false, onForCsv = false;
        // Armed before the trigger below, which does not return while the dialog is open. The
        // results are copied into flags and verified afterwards, once the dialog has closed.
        whenModalOpens(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QCheckBox* raw = nullptr;
                if (dialog != nullptr)
                    for (QCheckBox* b : dialog->findChildren<QCheckBox*>())
                        if (b->text() == qtLiteral("公式原样写出(&R)")) raw = b;
                if (raw != nullptr) {
                    wasOff = !raw->isChecked() && raw->isEnabled() && raw->isVisibleTo(dialog);
                    // Emits the signal directly to stand for the user picking a file type. Going
                    // to XLSX and back to CSV shows that the box is disabled and then enabled
                    // again, not merely switched off once.
                    emit dialog->filterSelected(qtLiteral("Excel 工作簿 (*.xlsx)"));
                    offForXlsx = !raw->isEnabled();
                    emit dialog->filterSelected(qtLiteral("CSV 文件 (UTF-8) (*.csv)"));
                    onForCsv = raw->isEnabled();
                }
                // Runs even when the box was not found, so the dialog closes and the flags, still
                // false, fail the test instead of leaving it blocked.
                if (modal != nullptr) static_cast<QDialog*>(modal)->reject();
            },
            &seen);
        menu_.exportTo->trigger();
        QVERIFY(seen);
        QVERIFY(wasOff);
        QVERIFY(offForXlsx);
        QVERIFY(onForCsv);

        // 11000001 is the first company, so its note lands in lines[1], right after the header.
        // The note stays in the shared workspace for the tests that follow.
        QCOMPARE(workspace_->marketing().save(11000001, platform::toGbk("=1+1"), 1), 0);
        for (const bool tick : {false, true}) {
            const QString target = QDir::current().absoluteFilePath(QStringLiteral("notes.csv"));
            setExportFileChooser(
                [&](QWidget*, const QString&) { return ExportChoice(target, tick); });
            menu_.exportTo->trigger();
            QFile file(target);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(target));
            const QList<QByteArray> lines = file.readAll().split('\n');
            QVERIFY(lines.size() > 2);
            // For the note =1+1 the unticked pass expects the field "'=1+1" in quotes with the
            // apostrophe, and the ticked pass the bare =1+1 between its commas.
            QVERIFY2(lines[1].contains(tick ? ",=1+1," : ",\"'=1+1\","), lines[1].constData());
            file.close();
            // Both passes use the same name; removing the file keeps the second from reading the
            // output of the first.
            QVERIFY(file.remove());
        }
        setExportFileChooser({});
    }

    // "Ctrl+P" is a label: the key reaches no entry. The control shows that a bound Ctrl+P
    // in the same window would have fired on the same key press.
    void ctrlPDoesNothing() {
        for (QMenu* m : {menu_.fileMenu, menu_.helpMenu})
            for (QAction* a : m->actions())
                QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
        window_->show();
        window_->activateWindow();
        // Qt delivers shortcuts only in the active window. Without this wait the key presses could
        // reach nothing, and the zero counts below would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        grid_->setFocus();

        // Held by pointer because a QSignalSpy can be neither copied nor moved into a vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QMenu* m : {menu_.fileMenu, menu_.helpMenu})
            for (QAction* a : m->actions())
                spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
        QTest::keyClick(grid_, Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier);
        QCoreApplication::processEvents();
        for (const auto& spy : spies) QCOMPARE(spy->count(), 0);
        QCOMPARE(printRequests_, 0);
        QVERIFY(platform::recordingUrlOpener().opened().empty());
        QVERIFY(window_->isVisible());

        // Lives on the stack although it has a parent: it is destroyed at the end of this test,
        // before cleanup() deletes the window, and detaches itself from it.
        QAction bound(window_.get());
        bound.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        window_->addAction(&bound);
        QSignalSpy control(&bound, &QAction::triggered);
        QTest::keyClick(grid_, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(control.count(), 1);
    }

    void printEntryAsksForPrinter() {
        menu_.printPage->trigger();
        QCOMPARE(printRequests_, 1);
        QCOMPARE(printParent_, window_.get());
        QCOMPARE(printDocName_, window_->windowTitle());
    }

    // On the main window itself: its menu bar gets the menus, printing goes over its title,
    // exit closes it.
    void installedOnTheMainWindow() {
        // Declared before the main window, which is given a reference to it, so it is destroyed
        // after it.
        QtWindowFields fields;
        MainWindow main(*workspace_, platform::messages(), fields, platform::urlOpener());
        const MainMenu m = installMainMenu(main);
        QCOMPARE(allMenuActionTexts(*main.menuBar()),
                 QStringList({qtLiteral("文件(&F)"), qtLiteral("帮助(&H)")}));
        // Separators count as actions: 8 entries and 3 separators here, 4 and 3 in the help menu.
        QCOMPARE(m.fileMenu->actions().size(), 11);
        QCOMPARE(m.helpMenu->actions().size(), 7);
        m.printPage->trigger();
        QCOMPARE(printRequests_, 1);
        QCOMPARE(printParent_, &main);
        QCOMPARE(printDocName_, QStringLiteral("Zorvik(Kestrow) 2.2.1"));
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        main.resultGrid()->setFocus();
        QTest::keyClick(main.resultGrid(), Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(&main, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(printRequests_, 1);  // still only the one from the entry
        m.exit->trigger();
        QVERIFY(!main.isVisible());
    }

    void exitClosesLikeTheCloseBox() {
        // Destroyed before the window, which cleanup() deletes later; Qt drops the filter when its
        // object goes.
        CloseCounter counter;
        window_->installEventFilter(&counter);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        menu_.exit->trigger();
        // Exactly one close event shows that the entry closes the window rather than just hiding
        // it.
        QCOMPARE(counter.closes, 1);
        QVERIFY(!window_->isVisible());
    }

    void helpAndUpdateOpenTheMakersPages() {
        menu_.helpPage->trigger();
        menu_.checkUpdate->trigger();
        const std::vector<std::string> expected{std::string(kSite) + "/faq.html", kSite};
        QCOMPARE(platform::recordingUrlOpener().opened(), expected);
    }

    // "关于(&A)": the database's name and total in the boxes, Arial fonts on the version
    // line, the boxes and the provider; again from the same values each time it is shown.
    void aboutBoxWithDatabaseInfo() {
        AboutBox box(workspace_->database(), AboutBox::Form::withDatabaseInfo, window_.get());
        QCOMPARE(box.windowTitle(), qtLiteral("关于"));
        const DialogUnits du(dialogFont());
        // Dialog units depend on the font, so the expected size is converted from the dialog font
        // instead of being given in pixels.
        QCOMPARE(box.size(), QSize(du.x(282), du.y(200)));
        QCOMPARE(box.nameBox()->text(), QStringLiteral("88001"));
        QCOMPARE(box.nameBox()->text(), toQt(workspace_->database().databaseName()));
        QCOMPARE(box.totalBox()->text(), QStringLiteral("45"));
        QVERIFY(box.nameBox()->isReadOnly());
        QVERIFY(box.totalBox()->isReadOnly());
        QCOMPARE(box.versionLabel()->text(), QStringLiteral("Zorvik(V2.2.1)"));
        QCOMPARE(box.providerLabel()->text(), QStringLiteral("Dunmere"));

        QVERIFY(box.versionLabel()->font().bold());
        // Only the first family is checked, which leaves room for fallback fonts after it.
        QVERIFY(box.versionLabel()->font().families().startsWith(QStringLiteral("Arial")));
        for (QWidget* w :
             std::initializer_list<QWidget*>{box.nameBox(), box.totalBox(), box.providerLabel()}) {
            QVERIFY(!w->font().bold());
            QVERIFY(w->font().families().startsWith(QStringLiteral("Arial")));
            QCOMPARE(w->font(), arialLogicalFont(16, 8, false));
        }

        box.show();
        // Emptying the boxes and showing the dialog again proves that the values are filled in on
        // each showing, not only at construction.
        box.nameBox()->clear();
        box.totalBox()->clear();
        box.hide();
        box.show();
        QCOMPARE(box.nameBox()->text(), QStringLiteral("88001"));
        QCOMPARE(box.totalBox()->text(), QStringLiteral("45"));
    }

    // The system-menu form: the same layout, both boxes empty, the dialog font throughout.
    void aboutBoxPlain() {
        // Gets the same open database as the other form, so the empty boxes come from the form and
        // not from missing data.
        AboutBox box(workspace_->database(), AboutBox::Form::plain, window_.get());
        box.show();
        QVERIFY(box.nameBox()->text().isEmpty());
        QVERIFY(box.totalBox()->text().isEmpty());
        for (QWidget* w : box.findChildren<QWidget*>()) QCOMPARE(w->font(), dialogFont());
        QStringList texts;
        for (QLabel* l : box.findChildren<QLabel*>()) texts << l->text();
        const platform::Settings& s = platform::settings();
        // The list lookup matches whole texts, so each settings line must be the complete caption
        // of some label.
        for (const std::string& line :
             {s.makerLine, s.contactEmail, s.contactSite, s.contactIm, s.contactPhone})
            QVERIFY2(texts.contains(toQt(line)), qPrintable(toQt(line)));
        for (const char* caption : {"名称:", "公司总数:", "提供商:", "Dunmere", "Zorvik(V2.2.1)"})
            QVERIFY2(texts.contains(QString::fromUtf8(caption)), caption);
        QCOMPARE(box.findChild<QGroupBox*>()->title(), qtLiteral("数据库信息："));
    }

    // The menu entries open the box modally in their forms; "OK" closes it.
    void aboutEntriesOpenTheirForms() {
        struct Case {
            QAction* entry;
            AboutBox::Form form;
            QString name, total;
        };
        const Case cases[] = {{menu_.about, AboutBox::Form::withDatabaseInfo, "88001", "45"},
                              {menu_.aboutPlain, AboutBox::Form::plain, "", ""}};
        for (const Case& c : cases) {
            bool seen = false;
            AboutBox::Form form{};
            QString name, total;
            whenModalOpens(
                [&](QWidget* modal) {
                    auto* box = qobject_cast<AboutBox*>(modal);
                    if (!box) {
                        modal->close();
                        return;
                    }
                    // Everything is copied out before the click on the button, since the box is
                    // not to be used once the trigger has returned.
                    form = box->form();
                    name = box->nameBox()->text();
                    total = box->totalBox()->text();
                    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
                },
                &seen);
            c.entry->trigger();  // returns when the box has closed
            QVERIFY(seen);
            QVERIFY(form == c.form);
            QCOMPARE(name, c.name);
            QCOMPARE(total, c.total);
            // A dialog left open would be picked up by the poll of the next case.
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }
};

// Runs the private slots in the order they are declared, with init() and cleanup() around each
// test.
QTEST_MAIN(MenusTest)
#include "menus_test.moc"
