#pragma once
// The window's side of calling a company (crm/phone_call.h): a call started from a number
// field with its message when it cannot start, the dial command's file of the open
// database, the dialog "拨号命令" that sets it, and the context menu entry "拨打 <number>".
// GUI thread only.
#include <QString>
#include <functional>
#include <string>

#include "platform/ui_port.h"

class QMenu;
class QObject;
class QWidget;

namespace zorvik {

// user/dial-command.txt of the database folder `databaseFolder`.
std::string userDialCommandPath(const std::string& databaseFolder);

// Calls the number in `fieldGbk` (a record's field) with the dial command of
// `databaseFolder`, or else the tel: handler of `ports.urls`. True when the call was started;
// otherwise the message of crm/phone_call.h's callFailureMessage has been shown on
// `ports.messages`.
bool callNumberField(const std::string& databaseFolder, const std::string& fieldGbk,
                     const platform::WindowPorts& ports);

// Adds "拨打 <number>" to `menu` when `fieldGbk` holds a digit; the entry calls
// `onCall`. Returns the entry's caption added, or an empty string when none was.
QString addCallEntry(QMenu& menu, const std::string& fieldGbk, QObject* context,
                     std::function<void()> onCall);

// "拨号命令": shows the command in force in `databaseFolder` and stores what the user enters (""
// returns calls to the desktop's tel: handler). A write that fails says "拨号命令保存失败!" on
// `messages`.
void openDialCommandDialog(const std::string& databaseFolder, platform::MessageSink& messages,
                           QWidget* parent);

}  // namespace zorvik
