#pragma once
// `zorvik-build team-init`: creates or upgrades a team database's schema (with the group
// zorvik_team's rights) and, given a company database folder, records that database as the
// team's (or completes the record an older release made). Without a folder, the report says
// when no complete record exists yet.
#include <string>

namespace zorvik::team {

// 0 done (`report` says what was done), 1 failed (`report` says why: no connection,
// a migration failed, a different company database is already recorded), 2 the
// connection string is unusable (unparsable or holding a password).
int initTeamDatabase(const std::string& conninfoText, const std::string& databaseFolder,
                     std::string& report);

}  // namespace zorvik::team
