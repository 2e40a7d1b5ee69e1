// The menu and About box shots: the help menu opened from the menu bar, and the About box
// in both of its forms.
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/shell/about_box.h"
#include "app/shell/main_window.h"
#include "db/database_state.h"
#include "shots.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

QPointer<QWidget> shown;  // the popup or box of the previous shot, closed by the next

void closeShown() {
    if (shown == nullptr) return;
    if (auto* menu = qobject_cast<QMenu*>(shown.data())) {
        menu->hide();
    } else {
        delete shown.data();
    }
}

QWidget* helpMenuShot(MainWindow& w) {
    closeShown();
    const QList<QAction*> menus = w.menuBar()->actions();
    if (menus.size() < 2 || menus[1]->menu() == nullptr) return nullptr;
    QMenu* help = menus[1]->menu();
    help->popup(w.menuBar()->mapToGlobal(w.menuBar()->actionGeometry(menus[1]).bottomLeft()));
    shown = help;
    return help;
}

QWidget* aboutBoxShot(MainWindow& w, AboutBox::Form form) {
    closeShown();
    auto* box = new AboutBox(w.workspace().database(), form, &w);
    box->setModal(false);
    box->show();
    shown = box;
    return box;
}

}  // namespace

std::vector<Shot> menuShots() {
    return {
        {QStringLiteral("menu-help.png"), helpMenuShot},
        {QStringLiteral("about-box.png"),
         [](MainWindow& w) { return aboutBoxShot(w, AboutBox::Form::withDatabaseInfo); }},
        {QStringLiteral("about-box-plain.png"),
         [](MainWindow& w) { return aboutBoxShot(w, AboutBox::Form::plain); }},
    };
}

}  // namespace zorvik
