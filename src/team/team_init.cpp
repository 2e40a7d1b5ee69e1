#include "team/team_init.h"

#include "team/database_identity.h"
#include "team/pg_connection.h"
#include "team/team_schema.h"

namespace zorvik::team {

int initTeamDatabase(const std::string& conninfoText, const std::string& databaseFolder,
                     std::string& report) {
    std::string error;
    const auto conninfo = normaliseConninfo(conninfoText, error);
    if (!conninfo) {
        report = "cannot read the connection string: " + error;
        return 2;
    }
    if (conninfoHasPassword(*conninfo)) {
        report =
            "the connection string holds a password; put it in ~/.pgpass or the service file "
            "instead";
        return 2;
    }
    PgConnection conn;
    if (!conn.connect(*conninfo, 10)) {
        report = "cannot connect: " + conn.error();
        return 1;
    }
    const int applied = migrateTeamDatabase(conn, error);
    if (applied < 0) {
        report = error;
        return 1;
    }
    report = "schema at version " + std::to_string(teamSchemaVersion(conn)) + " (" +
             std::to_string(applied) + " migration" + (applied == 1 ? "" : "s") + " applied)";
    if (databaseFolder.empty()) {
        const PgResult r = conn.exec(
            "SELECT count(*) FILTER (WHERE content_identity IS NULL), count(*) FROM "
            "company_database");
        if (r.ok() && r.rows() == 1 && (r.number(0, 0) > 0 || r.number(0, 1) == 0))
            report +=
                "; no company database is recorded (or only by an older release): run team-init "
                "again with --database FOLDER, until then nobody can join";
    } else {
        const auto identity = readDatabaseIdentity(databaseFolder);
        if (!identity) {
            report += "; cannot read the company database in " + databaseFolder;
            return 1;
        }
        const int r = recordTeamIdentity(conn, *identity);
        if (r == -1) {
            report += "; the team already works on a different company database";
            return 1;
        }
        if (r < -1) {
            report += "; " + conn.error();
            return 1;
        }
        report += r == 1 ? "; company database recorded (" + std::to_string(identity->recordCount) +
                               " records)"
                         : "; company database already recorded";
    }
    return 0;
}

}  // namespace zorvik::team
