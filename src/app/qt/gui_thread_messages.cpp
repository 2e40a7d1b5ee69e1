/*
 * Each call is either made directly on the GUI thread or posted there while the calling thread
 * waits, so background jobs can use message boxes.
 */
#include "app/qt/gui_thread_messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace zorvik {
namespace {

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

void GuiThreadMessages::showMessage(const std::string& gbkText) {
    if (onGuiThread()) return gui_.showMessage(gbkText);
    if (closing_.load() || QCoreApplication::instance() == nullptr) return;
    // The blocking connection keeps the caller waiting until the lambda has run, so capturing the
    // text by reference is valid.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &gbkText] {
            // Checked again because close() may be called after the post but before the GUI thread
            // runs it.
            if (!closing_.load()) gui_.showMessage(gbkText);
        },
        Qt::BlockingQueuedConnection);
}

bool GuiThreadMessages::askYesNo(const std::string& gbkText, const std::string& gbkCaption) {
    if (onGuiThread()) return gui_.askYesNo(gbkText, gbkCaption);
    // Stays false, meaning No, if the question is never shown.
    bool yes = false;
    if (closing_.load() || QCoreApplication::instance() == nullptr) return yes;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            if (!closing_.load()) yes = gui_.askYesNo(gbkText, gbkCaption);
        },
        Qt::BlockingQueuedConnection);
    return yes;
}

void GuiThreadMessages::setWaitCursor(bool on) {
    if (onGuiThread()) gui_.setWaitCursor(on);
}

}  // namespace zorvik
