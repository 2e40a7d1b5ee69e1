#pragma once
// Start-up loading: the workspace's database opens on a thread of its own while the search index,
// the user data and the advertisement thread load on the calling (user-interface) thread. Every
// step records its code in the workspace's error slot (Workspace::errors(); the codes are named in
// db/startup_errors.h).

#include <string>

#include "platform/ui_port.h"

namespace zorvik {

class ErrorSlot;
class Workspace;

// Runs the start-up steps in order on the workspace's folder; 0 on success, -1 on failure
// (code recorded in workspace.errors()). The steps show their messages on `ui`; the advertisement
// rotation writes its line on `fields` (from its own thread; `fields` must outlive the workspace's
// adverts().stop()).
int runStartupLoaders(Workspace& workspace, platform::MessageSink& ui,
                      platform::WindowFields& fields);

// 1 while the workspace's database is still opening, 0 once open, -1 when opening failed,
// after showing "数据库已被破坏，请联系客服。\n\n错误号: %d " (the workspace's last code) on `ui`.
int checkDatabaseOpen(Workspace& workspace, platform::MessageSink& ui);

// The two numbered messages, filled with errors.last().
std::string startupFailureMessage(
    const ErrorSlot& errors);  // "程序初始化失败，请联系客服。\n\n错误号: %d "
std::string databaseFailureMessage(
    const ErrorSlot& errors);  // "数据库已被破坏，请联系客服。\n\n错误号: %d "

}  // namespace zorvik
