#pragma once
// The keys of a window with a menu bar, as on the window's original platform:
//   - Alt+letter presses the window's control whose mnemonic is that letter ("首页(&F)"),
//     also when a menu title of the menu bar has the same letter ("文件(&F)"): Qt would call
//     the key ambiguous and only move the focus. Without such a control the menu opens.
//   - Alt pressed and released alone puts the menu bar under the keyboard: its first title
//     is highlighted, the titles' letters and the arrow keys open the menus, Esc leaves it.
//   - F10 opens the first menu.
// GUI thread only.
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QKeyEvent;
class QMainWindow;

namespace zorvik {

class WindowMnemonics : public QObject {
    Q_OBJECT
  public:
    // Watches the keys of `window` (and of the widgets in it) until it is destroyed; owned
    // by the window.
    static WindowMnemonics* install(QMainWindow& window);

    // The one visible, enabled button of the window (outside the menu bar) whose mnemonic
    // is Alt+`key`, when a menu title has the same one; null otherwise, also when several
    // controls share it (Qt then moves the focus from one to the next, as expected).
    QAbstractButton* controlTakingMenuMnemonic(int key) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WindowMnemonics(QMainWindow& window);
    bool inWindow(QObject* watched) const;

    QPointer<QMainWindow> window_;
};

}  // namespace zorvik
