/*
 * Connects the phone call functions to the window. The dial command's path is derived from the
 * database folder on each use, so calling and editing the command work on the same file.
 */
#include "app/customer/call_commands.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

#include "app/qt/qt_text.h"
#include "crm/phone_call.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {

std::string userDialCommandPath(const std::string& databaseFolder) {
    return dialCommandPath(platform::pathUnder(databaseFolder, "/user"));
}

bool callNumberField(const std::string& databaseFolder, const std::string& fieldGbk,
                     const platform::WindowPorts& ports) {
    std::string error;
    const CallStart outcome =
        startCall(fieldGbk, userDialCommandPath(databaseFolder), ports.urls, error);
    // Any outcome other than `started` becomes a message, with `error` supplying the detail that
    // startCall filled in.
    if (outcome == CallStart::started) return true;
    ports.messages.showMessage(callFailureMessage(outcome, error));
    return false;
}

// The connection is bound to `context`: once that object is destroyed, the entry no longer runs
// `onCall`.
QString addCallEntry(QMenu& menu, const std::string& fieldGbk, QObject* context,
                     std::function<void()> onCall) {
    if (dialledNumber(fieldGbk).empty()) return QString();
    const QString caption = toQt(callMenuCaption(fieldGbk));
    QAction* call = menu.addAction(caption);
    QObject::connect(call, &QAction::triggered, context, std::move(onCall));
    return caption;
}

void openDialCommandDialog(const std::string& databaseFolder, platform::MessageSink& messages,
                           QWidget* parent) {
    const std::string path = userDialCommandPath(databaseFolder);
    bool ok = false;
    const QString command = QInputDialog::getText(
        parent, qtLiteral("拨号命令"),
        qtLiteral("拨打电话时运行的命令，%n 代表号码（不经过 shell，号码总是一个参数）。\n"
                  "留空则交给系统中处理 tel: 链接的程序。"),
        QLineEdit::Normal, QString::fromStdString(loadDialCommand(path)), &ok);
    // Cancel is told from an empty answer by `ok`, not by the text: Cancel leaves the file
    // untouched, while OK on an empty box is saved.
    if (!ok) return;
    if (!saveDialCommand(path, command.toStdString()))
        messages.showMessage(platform::toGbk("拨号命令保存失败!"));
}

}  // namespace zorvik
