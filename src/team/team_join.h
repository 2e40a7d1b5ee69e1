#pragma once
// Joining a team and starting with one: the logic behind "加入团队(&W)..." and the start of
// a program whose user/ folder names a team (user/team.conninfo). Messages go through
// platform::messages(). User-interface thread only.
#include <string>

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

// Checks `text` (a connection string, a URI or a service name), connects, compares the
// company databases, asks whether to bring the local categories and notes in, keeps the
// connection string in user/team.conninfo and installs the team store. Shows one message
// for every outcome. Works in the current directory (the database folder).
JoinResult joinTeamCommand(const std::string& text);

// At start: when user/team.conninfo exists, installs a team store for it, which connects in
// the background (offline when the server cannot be reached). True when a team store is
// installed.
bool startTeamIfConfigured();

// The installed team store, or null when the program runs without a team.
TeamStore* activeTeamStore();

// Back to the local store (tests).
void leaveTeamForTest();

}  // namespace zorvik::team
