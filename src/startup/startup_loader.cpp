/*
 * Starts the database open in the background, then runs the loader steps in order on the calling
 * thread and stops at the first that fails. The two halves meet in the workspace's error slot and
 * in checkDatabaseOpen, which the caller polls until it stops returning 1.
 */
#include "startup/startup_loader.h"

#include <cstdio>

#include "ads/ad_rotation.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/startup_errors.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "search/search_index.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// Joins head and code as UTF-8 and converts them once. The longest int has 11 characters, making
// 23 bytes and a terminator, within the 32.
std::string numbered(const char* utf8Head, const ErrorSlot& errors) {
    char code[32];
    std::snprintf(code, sizeof code, "错误号: %d ", errors.last());
    return platform::toGbk(std::string(utf8Head) + "\n\n" + code);
}

// A loader step run on the user-interface thread: its function and the code recorded
// (first wins) when it fails without recording one of its own; 0 for none.
struct LoaderStep {
    // Returns 0 on success; any other value ends the start-up.
    int (*run)(Workspace& workspace, platform::MessageSink& ui, platform::WindowFields& fields);
    int codeIfNone;
};

}  // namespace

std::string startupFailureMessage(const ErrorSlot& errors) {
    return numbered("程序初始化失败，请联系客服。", errors);
}
std::string databaseFailureMessage(const ErrorSlot& errors) {
    return numbered("数据库已被破坏，请联系客服。", errors);
}

int runStartupLoaders(Workspace& workspace, platform::MessageSink& ui,
                      platform::WindowFields& fields) {
    workspace.startDatabaseOpen();
    static const LoaderStep steps[] = {
        {[](Workspace& w, platform::MessageSink&, platform::WindowFields&) {
             return w.searchIndex().load(w.folder(), w.errors());
         },
         kErrorSearchIndex},
        {[](Workspace& w, platform::MessageSink& ui, platform::WindowFields&) {
             return w.userData().load(w.folder(), ui, w.errors());
         },
         kErrorUserData},
        {[](Workspace& w, platform::MessageSink&, platform::WindowFields& fields) {
             return w.adverts().start(fields);
         },
         0},  // last: records no code
    };
    for (const LoaderStep& s : steps) {
        if (s.run(workspace, ui, fields) != 0) {
            // A code already in the slot says more than the step's general one, so it stays.
            if (s.codeIfNone != 0) workspace.errors().recordIfNone(s.codeIfNone);
            return -1;
        }
    }
    return 0;
}

int checkDatabaseOpen(Workspace& workspace, platform::MessageSink& ui) {
    const int status = workspace.database().openStatus();
    // Returns before the join, so polling never blocks on an open still running.
    if (status == 0) return 1;
    // Joined before the slot is read, so all that the open thread recorded is in place.
    workspace.joinDatabaseOpen();
    if (status == 1) return 0;
    ui.showMessage(databaseFailureMessage(workspace.errors()));
    return -1;
}

}  // namespace zorvik
