#pragma once
// Joining a team and starting with one: the logic behind "加入团队(&W)..." and the start of
// a program whose user/ folder names a team (user/team.conninfo). Joining returns the one
// message the user is to see and asks its question through a callback it is handed.
// User-interface thread only (the server checks of joining may run on a runner's thread).
#include <functional>
#include <string>

#include "platform/ui_port.h"

namespace zorvik::team {

class TeamStore;

enum class JoinResult {
    joined,
    empty,                // nothing entered
    unparsable,           // libpq cannot read the connection string
    passwordGiven,        // the string holds a password
    localUnreadable,      // the local company database cannot be read
    cannotConnect,        // refused login, no server, ...
    notMember,            // the login role is not in the group zorvik_team
    notInitialised,       // team-init has not been run on that database (or an older one)
    newerSchema,          // the team's schema is newer than this program knows
    differentDatabase,    // the team works on another company database
    identityNotRecorded,  // team-init has not recorded the team's company database (whole)
    notSaved,             // user/team.conninfo could not be written
};

// What joining did, and the one message (GBK) that tells the user so.
struct JoinOutcome {
    JoinResult result;
    std::string message;
};

// Asks the user a Yes/No question (GBK text and caption); true for Yes.
using YesNoQuestion =
    std::function<bool(const std::string& gbkText, const std::string& gbkCaption)>;

// Runs `work` to its end and then returns. `work` reads files and talks to the server but
// touches no window and no store, so the shell may run it on a thread of its own while its
// window goes on answering. Empty: `work` runs in place.
using BlockingRunner = std::function<void(const std::function<void()>& work)>;

// Checks `text` (a connection string, a URI or a service name), connects, compares the
// company databases, asks `ask` (once, after every check passed) whether to bring the
// local categories and notes in, keeps the connection string in user/team.conninfo and
// installs the team store, which shows its own messages on `ui` and its status line on
// `fields`. The connection and every check on the server run through `runBlocking`; the rest
// on the calling thread. Shows nothing but the wait cursor while it waits on the server.
// Works in the database folder `databaseFolder`.
JoinOutcome joinTeam(const std::string& databaseFolder, const std::string& text,
                     const YesNoQuestion& ask, platform::MessageSink& ui,
                     platform::WindowFields& fields, const BlockingRunner& runBlocking = {});

// joinTeam asking its question on `sink` and then showing its message there (the store
// installed shows its own there too, and its status line on `fields`); returns the result.
JoinResult joinTeamCommand(const std::string& databaseFolder, const std::string& text,
                           platform::MessageSink& sink, platform::WindowFields& fields,
                           const BlockingRunner& runBlocking = {});

// At start: when user/team.conninfo of the database folder `databaseFolder` exists, installs a team
// store for it, which connects in the background (offline when the server cannot be reached) and
// shows its messages on `ui` and its status line on `fields`. True when a team store is installed.
bool startTeamIfConfigured(const std::string& databaseFolder, platform::MessageSink& ui,
                           platform::WindowFields& fields);

// The installed team store, or null when the program runs without a team.
TeamStore* activeTeamStore();

// Back to the local store (tests).
void leaveTeamForTest();

}  // namespace zorvik::team
