#include "app/qt/qt_platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "app/shell/splash_window.h"

namespace zorvik {
namespace {

// The window a message box is shown over. Never the splash: it deletes itself when its
// time is up, and would take a box it parents along, while the box is still waiting for
// its answer. Before the main window is shown a box is a window of its own.
QWidget* messageParent() {
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && qobject_cast<SplashWindow*>(active) == nullptr) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(top) != nullptr && top->isVisible()) return top;
    return nullptr;
}

QString applicationCaption() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Zorvik") : name;
}

}  // namespace

namespace {
// A box of its own during start-up stays above the splash, which stays above other windows.
void keepAboveSplash(QMessageBox& box) {
    if (box.parentWidget() == nullptr && SplashWindow::current() != nullptr)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}
}  // namespace

void QtMessageSink::showMessage(const std::string& gbkText) {
    QMessageBox box(QMessageBox::Warning, applicationCaption(), toQt(gbkText), QMessageBox::Ok,
                    messageParent());
    box.setTextFormat(Qt::PlainText);
    keepAboveSplash(box);
    box.exec();
}

bool QtMessageSink::askYesNo(const std::string& gbkText, const std::string& gbkCaption) {
    QMessageBox box(QMessageBox::Question, toQt(gbkCaption), toQt(gbkText),
                    QMessageBox::Yes | QMessageBox::No, messageParent());
    box.setTextFormat(Qt::PlainText);
    keepAboveSplash(box);
    return box.exec() == QMessageBox::Yes;
}

void QtMessageSink::setWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++waitDepth_;
    } else if (waitDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --waitDepth_;
    }
}

void QtWindowFields::attach(MainWindow* window) {
    std::lock_guard lock(mutex_);
    window_ = window;
}

void QtWindowFields::setText(platform::Field field, const std::string& gbkText) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    if (QThread::currentThread() == window_->thread()) {
        window_->setFieldText(field, toQt(gbkText), true);
        return;
    }
    // The window cannot go away while the lock is held (it detaches first), and a queued
    // call to a window destroyed later is dropped by Qt.
    MainWindow* window = window_;
    QMetaObject::invokeMethod(
        window, [window, field, text = gbkText] { window->setFieldText(field, toQt(text), false); },
        Qt::QueuedConnection);
}

void QtWindowFields::showFirstResultPage() {
    std::lock_guard lock(mutex_);
    if (window_ != nullptr && QThread::currentThread() == window_->thread())
        window_->showFirstResultPage();
}

void QtUrlOpener::openUrl(const std::string& gbkUrl) {
    const std::string address = platform::webAddressToOpen(gbkUrl);
    if (address.empty()) return;
    static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("ftp"), QStringLiteral("mailto"),
                                        QStringLiteral("news")};
    const QUrl url(toQt(address), QUrl::TolerantMode);
    if (!url.isValid() || !allowed.contains(url.scheme().toLower())) return;
    QDesktopServices::openUrl(url);
}

}  // namespace zorvik
