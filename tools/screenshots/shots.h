#pragma once
// The screenshots the tool makes, in order. Each shot prepares the main window (runs a
// search, switches a tab, opens a dialog...) and returns the widget to photograph; the
// tool saves it as docs/screenshots/<file>. To add a shot, add one entry to shotList()
// in shots.cpp.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace zorvik {
class MainWindow;

struct Shot {
    QString file;                                  // e.g. "main-window.png"
    std::function<QWidget*(MainWindow&)> prepare;  // null result: the shot is skipped
};

std::vector<Shot> shotList();
// The customer management shots (customer_shots.cpp).
std::vector<Shot> customerShots();
// The menu and About box shots (menu_shots.cpp).
std::vector<Shot> menuShots();
// The call-back and marketing statistics shots (callback_shots.cpp).
std::vector<Shot> callbackShots();

// Sets the program's clock to one fixed moment, so that times and the seconds a search
// took come out the same on every run (the pictures change only when the window does).
void freezeClock();

}  // namespace zorvik
