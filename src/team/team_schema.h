#pragma once
// The team database's schema: the migrations of sql/team/ (NNN_name.sql, embedded at build
// time), applied in order by `zorvik-build team-init`. zorvik_schema_versions records each
// version applied; each migration runs in one transaction, under an advisory lock so two
// administrators cannot apply it at once.
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::team {

class PgConnection;

struct Migration {
    int version;
    std::string_view sql;
};

// The migrations the program carries, in version order.
const std::vector<Migration>& teamMigrations();

// The newest version this program knows (that of its last migration).
int knownTeamSchemaVersion();

// The newest version the database has (0 for none, -1 when it cannot be read).
int teamSchemaVersion(PgConnection& conn);

// The message for a team whose schema is at `version`, newer than this program knows (GBK):
// "团队数据库的版本（N）比本程序所知的版本（M）新，无法使用；请先升级 Zorvik。"
std::string newerTeamSchemaText(int version);

// Whether the session's login role may use the team: 1 a member of the group zorvik_team (or
// a superuser), 0 not (also when the group does not exist), -1 the query failed.
int teamMembership(PgConnection& conn);

// The message for the login role `role` outside the group (GBK): "数据库角色“X”不是团队
// （zorvik_team）的成员，" followed by `consequence` (UTF-8).
std::string notMemberText(const std::string& role, const char* consequence);

// Applies every migration newer than the database's version. The number applied, or -1
// with `error` set (the failing migration is rolled back whole). A database whose version
// is newer than knownTeamSchemaVersion() is left untouched and refused (-1): a newer
// program made it, and this one cannot tell what its changes mean.
int migrateTeamDatabase(PgConnection& conn, std::string& error);

}  // namespace zorvik::team
