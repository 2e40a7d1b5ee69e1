#include "app/single_instance.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <unistd.h>

#include <cstdio>

#include "app/main_window.h"
#include "platform/gbk.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

constexpr int kOwnerAnswerMs = 10000;    // an owner busy starting up answers once its loop runs
constexpr int kActivationCheckMs = 200;  // time for the window system to activate the window

// The window a user expects in front: an open modal dialog or message box, else the main
// window, else any visible top-level window.
QWidget* frontWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(top) != nullptr && top->isVisible()) return top;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !(top->windowFlags() & Qt::SplashScreen)) return top;
    return nullptr;
}

// Gives `w` the keyboard now. Qt asks with the time of the last X event it received, which
// the X server refuses when another window took the keyboard since; the user has just asked
// for this window by starting the program again, so ask for "now".
void takeKeyboardNow(QWidget* w) {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                        static_cast<xcb_window_t>(w->winId()), XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
#else
    (void)w;
#endif
}

void bringToFront() {
    QWidget* w = frontWindow();
    if (w == nullptr) return;  // still starting: the window appears in front by itself
    QWidget* main = w;
    while (main->parentWidget() != nullptr) main = main->parentWidget()->window();
    if (main->isMinimized()) main->showNormal();
    main->raise();
    w->raise();
    w->activateWindow();
    QPointer<QWidget> target(w);
    QTimer::singleShot(kActivationCheckMs, w, [target] {
        if (target && target->isVisible() && !target->isActiveWindow()) takeKeyboardNow(target);
    });
}

}  // namespace

std::string folderInUseMessage(long pid) {
    char number[40];
    std::snprintf(number, sizeof number, "进程号: %ld ", pid);
    return platform::toGbk(
        std::string("数据库文件夹已被另一个Zorvik程序使用，请先关闭该程序。\n\n") + number);
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::serveNext);
}

bool InstanceServer::listen(const QString& socketPath) {
    // Only the owner of the lock gets here, so a socket file left there is stale.
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

void InstanceServer::serveNext() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(socket);
        auto answer = [guarded] {
            if (!guarded || !guarded->canReadLine()) return;
            const QByteArray line = guarded->readLine(64);
            if (line != QByteArray(kRaiseRequest)) {
                guarded->disconnectFromServer();
                return;
            }
            bringToFront();
            guarded->write(kRaisedAnswer);
            guarded->flush();
        };
        connect(socket, &QLocalSocket::readyRead, socket, answer);
        answer();  // the request may be there already
    }
}

bool askOwnerToRaise(const QString& socketPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The owner takes the lock and listens a moment later: try again until the deadline.
    while (true) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired()) return false;
        ::usleep(50 * 1000);
    }
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        answer += socket.readAll();
        if (answer.size() > 64) return false;
    }
    return answer == QByteArray(kRaisedAnswer);
}

bool claimDatabaseFolder(const std::string& folder) {
    const uid_t user = ::getuid();
    const platform::InstanceNames names =
        platform::instanceNames(platform::userRuntimeFolder(user), folder, user);
    static platform::InstanceLock* held = nullptr;  // kept until the process ends
    platform::InstanceLock lock = platform::InstanceLock::claim(names.lockPath);
    const QString socketPath = QString::fromStdString(names.socketPath);
    switch (lock.state()) {
        case platform::InstanceLock::State::owned: {
            held = new platform::InstanceLock(std::move(lock));
            static InstanceServer* server = new InstanceServer(QCoreApplication::instance());
            server->listen(socketPath);
            return true;
        }
        case platform::InstanceLock::State::heldByOther:
            if (lock.holderPid() == static_cast<long>(::getpid()))
                return true;  // started again in this process
            if (askOwnerToRaise(socketPath, kOwnerAnswerMs)) return false;
            platform::messages().showMessage(folderInUseMessage(lock.holderPid()));
            return false;
        case platform::InstanceLock::State::unavailable:
            break;
    }
    return true;
}

}  // namespace zorvik
