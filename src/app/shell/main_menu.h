#pragma once
// The main window's menu bar and its commands.
//
//   "文件(&F)": "打印当前页(&P)..." (its "Ctrl+P" is a label only: no entry has a key),
//               "按号码查找(&K)..." (the number lookup dialog; Ctrl+K, bound on the window),
//               "在备注中查找(&O)..." (companies by their newest note),
//               separator, "导出到(&E)..." (export_command.h), "加入团队(&W)..." (the team
//               join dialog), "拨号命令(&D)..." (app/customer/call_commands.h), separator,
//               "营销统计(&G)..." (the statistics window), separator, "退出(&X)".
//   "帮助(&H)": "帮助(&H)...", separator, "检查更新(&U)...", separator, "关于(&A)",
//               separator, "关于Kestrow软件(&B)...".
//
// The last entry is the window's system-menu command 16, the About box in its plain form;
// Qt cannot reach the window manager's menu of the title bar, so it lives here.
// GUI thread only.
#include <QString>
#include <string>

#include "platform/ui_port.h"
#include "platform/url_opener.h"

class QAction;
class QMenu;
class QMenuBar;
class QTableWidget;
class QWidget;

namespace zorvik {

class MainWindow;
class Workspace;

// The system-menu command number of "关于Kestrow软件(&B)...", kept as the entry's data.
inline constexpr int kAboutSystemCommand = 0x0010;

// The entries made by fillMainMenu; the menu bar owns them.
struct MainMenu {
    QMenu* fileMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* printPage = nullptr;
    QAction* numberLookup = nullptr;
    QAction* numberLookupKey = nullptr;  // the window's Ctrl+K, not in a menu
    QAction* noteSearch = nullptr;
    QAction* exportTo = nullptr;
    QAction* joinTeam = nullptr;
    QAction* dialCommand = nullptr;
    QAction* marketingStatistics = nullptr;
    QAction* exit = nullptr;
    QAction* helpPage = nullptr;
    QAction* checkUpdate = nullptr;
    QAction* about = nullptr;
    QAction* aboutPlain = nullptr;
};

// Fills `bar` with the two menus. Printing prints `grid` under `window`'s title; exit
// closes `window` as its close box does; the About boxes open modally over `window`.
// `workspace` is the one the window works in: its folder (the dial command's file, the
// working directory printing sets back), its customer data (the dialogs' store and
// categories) and its searches (the lookups'); it outlives the menus. The commands show,
// write and open on `ports`.
MainMenu fillMainMenu(QMenuBar& bar, QWidget& window, const QTableWidget& grid,
                      Workspace& workspace, const platform::WindowPorts& ports);

// The main window's menu bar: fillMainMenu on its menu bar and its result grid. Called
// once while the window initialises.
MainMenu installMainMenu(MainWindow& window);

// Help: the maker's site followed by "/faq.html"; update: the maker's site. Both go to the
// URL opener `urls`, which does not wait and reports nothing.
void openHelpPage(platform::UrlOpener& urls);
void openMakerSite(platform::UrlOpener& urls);

}  // namespace zorvik
