#pragma once
// One zorvik per user and database folder (the working directory). The first start owns
// the folder (platform::InstanceLock) and listens on a local socket; a later start asks it
// to come to the front and ends with status 0. When the owner does not answer, the later
// start says that the folder is in use by another Zorvik, with its process id, and ends.
// GUI thread only.
#include <QObject>
#include <QString>
#include <string>

class QLocalServer;

namespace zorvik {

// The line a later start sends, and the owner's answer once it has raised its window.
inline constexpr char kRaiseRequest[] = "raise\n";
inline constexpr char kRaisedAnswer[] = "raised\n";

// "数据库文件夹已被另一个Zorvik程序使用，请先关闭该程序。\n\n进程号: <pid> " in GBK.
std::string folderInUseMessage(long pid);

// Listens on `socketPath` (a stale socket file there is removed first). Each connection
// that sends kRaiseRequest brings the application's front window to the front (the open
// modal dialog or message box, else the main window, restored if minimised) and is
// answered with kRaisedAnswer.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    explicit InstanceServer(QObject* parent = nullptr);
    bool listen(const QString& socketPath);

  private:
    void serveNext();
    QLocalServer* server_;
};

// Asks the owner listening on `socketPath` to come to the front; true when it answered
// kRaisedAnswer within `timeoutMs` (connecting included).
bool askOwnerToRaise(const QString& socketPath, int timeoutMs);

// Claims the database folder `folder` (an absolute path) for this process. True: go on starting
// (this process owns the folder and serves later starts until it ends, or no lock could be had at
// all, in which case the program runs as it would alone). False: another zorvik owns it; it has
// been brought to the front, or the in-use message has been shown; the caller ends the
// process with status 0.
bool claimDatabaseFolder(const std::string& folder);

}  // namespace zorvik
