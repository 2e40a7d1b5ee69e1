#pragma once
// One zorvik per user and database folder (the working directory). The first start owns
// the folder (platform::InstanceLock) and listens on a local socket; a later start asks it
// to come to the front and ends with status 0. When the owner does not answer, the later
// start says that the folder is in use by another Zorvik, with its process id, and ends.
// GUI thread only.
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

#include "platform/ui_port.h"

class QLocalServer;

namespace zorvik {

// The line a later start sends, and the owner's answer once it has raised its window.
inline constexpr char kRaiseRequest[] = "raise\n";
inline constexpr char kRaisedAnswer[] = "raised\n";

// "数据库文件夹已被另一个Zorvik程序使用，请先关闭该程序。\n\n进程号: <pid> " in GBK.
std::string folderInUseMessage(long pid);

// Limits that keep the owner safe from a peer that connects and never asks, or sends
// without end: a request is at most kMaxRequestBytes, a connection lives at most
// kConnectionIdleMs, and at most kMaxConnections are served at once (a new one beyond them
// ends the oldest).
inline constexpr int kMaxRequestBytes = 4096;
inline constexpr int kConnectionIdleMs = 2000;
inline constexpr int kMaxConnections = 16;

// Listens on `socketPath` (a stale socket file there is removed first). Each connection
// that sends kRaiseRequest brings the application's front window to the front (the open
// modal dialog or message box, else the main window, restored if minimised) and is
// answered with kRaisedAnswer. Anything else, a longer line, or silence beyond the idle
// time ends the connection. Should the socket file go (removed by a cleaner, or the server
// closed by a failed accept), it listens again within a few seconds.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    explicit InstanceServer(QObject* parent = nullptr);
    bool listen(const QString& socketPath);

  private:
    void serveNext();
    void keepListening();
    QLocalServer* server_;
    QString path_;
    QList<QPointer<QLocalSocket>> connections_;  // oldest first
};

// Asks the owner listening on `socketPath` to come to the front; true when it answered
// kRaisedAnswer within `timeoutMs` (connecting included). A connection the owner closes
// before answering (it was busy with others) is tried again until then.
bool askOwnerToRaise(const QString& socketPath, int timeoutMs);

// "无法锁定数据库文件夹，程序不能启动。\n\n<path>：<reason>" in GBK.
std::string folderNotLockedMessage(const std::string& path, int error);

// Claims the database folder `folder` (an absolute path) for this process
// (platform::claimFolder). True: go on
// starting (this process owns the folder and serves later starts until it ends). False:
// another zorvik owns it (it has been brought to the front, or the in-use message has been
// shown), or no lock could be had at all (folderNotLockedMessage has been shown); the caller
// ends the process with status 0 before it writes anything. The messages go to `messages`.
bool claimDatabaseFolder(const std::string& folder, platform::MessageSink& messages);

}  // namespace zorvik
