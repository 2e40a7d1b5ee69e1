/*
 * Fills the menu bar with a file menu and a help menu and connects each entry to the command it
 * runs. The handlers outlive the call that makes them, so they hold pointers to the window, grid
 * and workspace, plus copies of the ports and the folder path. The window is the context object of
 * those connections, so Qt drops them when it is destroyed. The returned MainMenu gives the caller
 * the menus and actions, which stay owned by their Qt parents.
 */
#include "app/shell/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QWidget>

#include "app/customer/call_commands.h"
#include "app/exchange/export_command.h"
#include "app/grid/grid_printer.h"
#include "app/grid/number_lookup_dialog.h"
#include "app/grid/result_grid.h"
#include "app/qt/qt_text.h"
#include "app/shell/about_box.h"
#include "app/shell/main_window.h"
#include "app/statistics/marketing_statistics_window.h"
#include "app/team/team_join_dialog.h"
#include "platform/settings.h"
#include "platform/url_opener.h"
#include "startup/workspace.h"

namespace zorvik {

void openHelpPage(platform::UrlOpener& urls) {
    // The path brings its own slash, so the site setting is expected to end without one.
    urls.openUrl(platform::settings().makerSite + "/faq.html");
}

void openMakerSite(platform::UrlOpener& urls) { urls.openUrl(platform::settings().makerSite); }

MainMenu fillMainMenu(QMenuBar& bar, QWidget& window, const QTableWidget& grid,
                      Workspace& workspace, const platform::WindowPorts& ports) {
    MainMenu m;
    const std::string& databaseFolder = workspace.folder();
    // Pointers for the lambdas to capture: capturing the reference parameters by value would copy
    // the objects themselves, which widgets don't allow.
    Workspace* work = &workspace;
    QWidget* owner = &window;
    const QTableWidget* table = &grid;

    m.fileMenu = bar.addMenu(qtLiteral("文件(&F)"));
    // The text after the tab is drawn as the shortcut column; no key sequence is set.
    m.printPage = m.fileMenu->addAction(qtLiteral("打印当前页(&P)...\tCtrl+P"));
    // `databaseFolder` is a reference, but capturing it by value copies the string, so this
    // handler keeps the path as it was when the menu was filled.
    QObject::connect(m.printPage, &QAction::triggered, owner, [owner, table, databaseFolder] {
        printCurrentPage(*owner, *table, databaseFolder);
    });
    // The number lookup: its Ctrl+K is bound on the window (the entries themselves carry no key).
    m.numberLookup = m.fileMenu->addAction(qtLiteral("按号码查找(&K)...\tCtrl+K"));
    QObject::connect(m.numberLookup, &QAction::triggered, owner,
                     [owner, work, ports] { openNumberLookupDialog(*work, ports, owner); });
    m.numberLookupKey = new QAction(owner);
    m.numberLookupKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m.numberLookupKey->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only through a widget that holds its action, so the key action is added to
    // the window. This doesn't transfer ownership; the parent given at construction does that.
    owner->addAction(m.numberLookupKey);
    // The key triggers the menu entry instead of opening the dialog itself, so both routes run the
    // one handler above.
    QObject::connect(m.numberLookupKey, &QAction::triggered, m.numberLookup, &QAction::trigger);
    m.noteSearch = m.fileMenu->addAction(qtLiteral("在备注中查找(&O)..."));
    QObject::connect(m.noteSearch, &QAction::triggered, owner,
                     [owner, work, ports] { openNoteSearchDialog(*work, ports, owner); });
    m.fileMenu->addSeparator();
    m.exportTo = m.fileMenu->addAction(qtLiteral("导出到(&E)..."));
    QObject::connect(m.exportTo, &QAction::triggered, owner,
                     [owner, work, ports] { runExportCommand(*owner, *work, ports); });
    m.joinTeam = m.fileMenu->addAction(qtLiteral("加入团队(&W)..."));
    QObject::connect(m.joinTeam, &QAction::triggered, owner,
                     [owner, work, ports] { openTeamJoinDialog(*work, ports, owner); });
    m.dialCommand = m.fileMenu->addAction(qtLiteral("拨号命令(&D)..."));
    QObject::connect(m.dialCommand, &QAction::triggered, owner, [owner, databaseFolder, ports] {
        openDialCommandDialog(databaseFolder, ports.messages, owner);
    });
    m.fileMenu->addSeparator();
    m.marketingStatistics = m.fileMenu->addAction(qtLiteral("营销统计(&G)..."));
    QObject::connect(m.marketingStatistics, &QAction::triggered, owner,
                     [owner, work, ports] { openMarketingStatistics(*work, ports, owner); });
    m.fileMenu->addSeparator();
    m.exit = m.fileMenu->addAction(qtLiteral("退出(&X)"));
    // close() sends the window a close event, so this entry takes the same path as closing the
    // window by its frame.
    QObject::connect(m.exit, &QAction::triggered, owner, [owner] { owner->close(); });

    m.helpMenu = bar.addMenu(qtLiteral("帮助(&H)"));
    m.helpPage = m.helpMenu->addAction(qtLiteral("帮助(&H)..."));
    QObject::connect(m.helpPage, &QAction::triggered, owner, [ports] { openHelpPage(ports.urls); });
    m.helpMenu->addSeparator();
    m.checkUpdate = m.helpMenu->addAction(qtLiteral("检查更新(&U)..."));
    // No version is compared here; the entry just opens the maker's site in its root page.
    QObject::connect(m.checkUpdate, &QAction::triggered, owner,
                     [ports] { openMakerSite(ports.urls); });
    m.helpMenu->addSeparator();
    m.about = m.helpMenu->addAction(qtLiteral("关于(&A)"));
    // The database is fetched from the workspace at each click, not when the menu is built.
    QObject::connect(m.about, &QAction::triggered, owner, [owner, work] {
        openAboutBox(work->database(), AboutBox::Form::withDatabaseInfo, owner);
    });

    // What the window's system menu carries on other desktops.
    m.helpMenu->addSeparator();
    m.aboutPlain = m.helpMenu->addAction(qtLiteral("关于Kestrow软件(&B)..."));
    // The handler below doesn't read this value; it lets other code recognise the entry through
    // QAction::data().
    m.aboutPlain->setData(kAboutSystemCommand);
    QObject::connect(m.aboutPlain, &QAction::triggered, owner, [owner, work] {
        openAboutBox(work->database(), AboutBox::Form::plain, owner);
    });
    return m;
}

// The grid must already exist when this runs, because its address is captured for printing.
MainMenu installMainMenu(MainWindow& window) {
    return fillMainMenu(*window.menuBar(), window, *window.resultGrid(), window.workspace(),
                        window.ports());
}

}  // namespace zorvik
