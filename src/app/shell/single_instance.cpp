#include "app/shell/single_instance.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/shell/main_window.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

constexpr int kOwnerAnswerMs = 10000;    // an owner busy starting up answers once its loop runs
constexpr int kActivationCheckMs = 200;  // time for the window system to activate the window
constexpr int kListenCheckMs = 2000;     // how often the socket file is looked for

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

std::string folderNotLockedMessage(const std::string& path, int error) {
    return platform::toGbk("无法锁定数据库文件夹，程序不能启动。\n\n" + path + "：") +
           platform::systemReason(error);
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::serveNext);
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &InstanceServer::keepListening);
    watch->start(kListenCheckMs);
}

bool InstanceServer::listen(const QString& socketPath) {
    path_ = socketPath;
    server_->close();
    // Only the owner of the lock gets here, and the runtime folder is the user's own, so a
    // socket file left there is stale; anything not of this user is left alone.
    struct stat st {};
    const QByteArray native = QFile::encodeName(socketPath);
    if (::lstat(native.constData(), &st) == 0 && st.st_uid != ::geteuid()) return false;
    QLocalServer::removeServer(socketPath);
    return server_->listen(socketPath);
}

void InstanceServer::keepListening() {
    if (path_.isEmpty()) return;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path_);
    if (server_->isListening() && ::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        return;
    listen(path_);
}

void InstanceServer::serveNext() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // At the cap the oldest connection goes: it has had the longest to ask, and a new
        // start's request, which comes at once, is always heard.
        connections_.removeAll(QPointer<QLocalSocket>());
        while (connections_.size() >= kMaxConnections) {
            QPointer<QLocalSocket> oldest = connections_.takeFirst();
            if (oldest) {
                oldest->abort();
                oldest->deleteLater();
            }
        }
        connections_.append(QPointer<QLocalSocket>(socket));
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Qt stops reading from the connection once this much waits unread.
        socket->setReadBufferSize(kMaxRequestBytes);
        QPointer<QLocalSocket> guarded(socket);
        auto end = [guarded] {
            if (!guarded) return;
            guarded->abort();
            guarded->deleteLater();
        };
        QTimer::singleShot(kConnectionIdleMs, socket, end);
        auto answer = [guarded, end] {
            if (!guarded) return;
            if (!guarded->canReadLine()) {
                if (guarded->bytesAvailable() >= kMaxRequestBytes) end();
                return;
            }
            const QByteArray line = guarded->readLine(kMaxRequestBytes);
            if (line != QByteArray(kRaiseRequest)) {
                end();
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
    auto left = [&deadline] { return static_cast<int>(qMax<qint64>(1, deadline.remainingTime())); };
    // The owner takes the lock and listens a moment later, or may drop a connection while
    // it is flooded: try again until the deadline.
    for (;; ::usleep(50 * 1000)) {
        if (deadline.hasExpired()) return false;
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(left())) continue;
        socket.write(kRaiseRequest);
        if (!socket.waitForBytesWritten(left())) continue;
        QByteArray answer;
        while (!answer.endsWith('\n') && answer.size() <= 64 && !deadline.hasExpired() &&
               socket.waitForReadyRead(left()))
            answer += socket.readAll();
        if (answer.endsWith('\n')) return answer == QByteArray(kRaisedAnswer);
        if (answer.size() > 64) return false;
    }
}

bool claimDatabaseFolder(const std::string& folder, platform::MessageSink& messages) {
    const uid_t user = ::getuid();
    platform::FolderClaim claim =
        platform::claimFolder(platform::userRuntimeFolder(user), folder, user);
    const QString socketPath = QString::fromStdString(claim.socketPath);
    switch (claim.state) {
        case platform::FolderClaim::State::owned: {
            // Kept until the process ends.
            new std::vector<platform::InstanceLock>(std::move(claim.held));
            if (!socketPath.isEmpty()) {
                static InstanceServer* server = new InstanceServer(QCoreApplication::instance());
                server->listen(socketPath);
            }
            return true;
        }
        case platform::FolderClaim::State::heldByOther:
            if (claim.holderPid == static_cast<long>(::getpid()))
                return true;  // started again in this process
            if (!socketPath.isEmpty() && askOwnerToRaise(socketPath, kOwnerAnswerMs)) return false;
            messages.showMessage(folderInUseMessage(claim.holderPid));
            return false;
        case platform::FolderClaim::State::unavailable:
            messages.showMessage(folderNotLockedMessage(claim.failedPath, claim.error));
            return false;
    }
    return false;
}

}  // namespace zorvik
