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

// The newest version the database has (0 for none, -1 when it cannot be read).
int teamSchemaVersion(PgConnection& conn);

// Applies every migration newer than the database's version. The number applied, or -1
// with `error` set (the failing migration is rolled back whole).
int migrateTeamDatabase(PgConnection& conn, std::string& error);

}  // namespace zorvik::team
