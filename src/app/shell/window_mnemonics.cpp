/*
 * Filters key events for the whole application so that a button can win an Alt+letter that a menu
 * title also claims. eventFilter narrows the events to one window outside its menu bar, handles
 * F10, then asks controlTakingMenuMnemonic for a button; without one the key goes on to Qt. A
 * style set on the menu bar covers Alt pressed alone.
 */
#include "app/shell/window_mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyle>

namespace zorvik {
namespace {

// Has the form QKeySequence::mnemonic returns, so the two compare with ==: "&F" equals
// altKey(Qt::Key_F).
QKeySequence altKey(int key) {
    return QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(key)));
}

// Alt must be the only modifier apart from the keypad flag: Alt+F passes, Alt+Shift+F and Alt+Left
// do not.
bool isAltLetter(const QKeyEvent& e) {
    return (e.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && e.key() != Qt::Key_Alt &&
           e.key() < Qt::Key_Escape;  // printable keys only
}

// The menu bar's style with the Alt key navigation of the window's original platform on.
class AltNavigationStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

WindowMnemonics* WindowMnemonics::install(QMainWindow& window) {
    auto* m = new WindowMnemonics(window);
    // Key events go to the focused widget, so a filter on the window alone would miss them.
    QApplication::instance()->installEventFilter(m);
    return m;
}

WindowMnemonics::WindowMnemonics(QMainWindow& window) : QObject(&window), window_(&window) {
    QMenuBar* bar = window.menuBar();
    // Made from the style's name to get a base style of its own; a proxy given the application's
    // style object would take ownership of it. setStyle does not take ownership, hence the parent.
    auto* style = new AltNavigationStyle(QApplication::style()->name());
    style->setParent(bar);
    bar->setStyle(style);
}

bool WindowMnemonics::inWindow(QObject* watched) const {
    // The application filter also sees objects that are not widgets, which the cast below must not
    // reach.
    if (window_ == nullptr || !watched->isWidgetType()) return false;
    return static_cast<QWidget*>(watched)->window() == window_.data();
}

QAbstractButton* WindowMnemonics::controlTakingMenuMnemonic(int key) const {
    if (window_ == nullptr) return nullptr;
    const QKeySequence wanted = altKey(key);
    QMenuBar* bar = window_->menuBar();
    bool menuHasIt = false;
    for (QAction* title : bar->actions())
        if (title->isVisible() && QKeySequence::mnemonic(title->text()) == wanted) menuHasIt = true;
    // No menu title competes, so Qt's own handling of the button's mnemonic is enough.
    if (!menuHasIt) return nullptr;
    QAbstractButton* found = nullptr;
    for (QAbstractButton* b : window_->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || !b->isEnabled() || bar->isAncestorOf(b)) continue;
        if (QKeySequence::mnemonic(b->text()) != wanted) continue;
        if (found != nullptr) return nullptr;  // shared by two controls
        found = b;
    }
    return found;
}

bool WindowMnemonics::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    if (!inWindow(watched)) return false;
    QMenuBar* bar = window_->menuBar();
    if (watched == bar || bar->isAncestorOf(static_cast<QWidget*>(watched)))
        return false;  // its own keys
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
        key->accept();
        if (type == QEvent::KeyPress && !bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().first());
        return true;
    }
    if (!isAltLetter(*key)) return false;
    QAbstractButton* control = controlTakingMenuMnemonic(key->key());
    if (control == nullptr) return false;
    // Both events of one keystroke are claimed: with "文件(&F)" and "首页(&F)", Alt+F is first
    // accepted as ShortcutOverride, then arrives as KeyPress and clicks the button.
    key->accept();
    // The accepted override keeps the key from the shortcut map; the press does the work.
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        control->setFocus(Qt::ShortcutFocusReason);
        // The click follows a moment later from the event loop, not inside this filter; repeats of
        // a held key are swallowed without another click.
        control->animateClick();
    }
    return true;
}

}  // namespace zorvik
