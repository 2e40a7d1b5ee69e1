#include "team/database_identity.h"

#include <string>

#include "team/pg_connection.h"

namespace zorvik::team {

TeamIdentity checkTeamIdentity(PgConnection& conn, const DatabaseIdentity& local) {
    const PgResult r =
        conn.exec("SELECT record_total, database_name, content_identity FROM company_database");
    if (!r.ok()) return TeamIdentity::failed;
    if (r.rows() != 1) return TeamIdentity::notRecorded;
    const bool sameName =
        r.number(0, 0) == static_cast<long long>(local.recordCount) && r.bytes(0, 1) == local.name;
    if (r.isNull(0, 2)) return sameName ? TeamIdentity::sameByName : TeamIdentity::different;
    return sameName && r.text(0, 2) == contentIdentityText(local) ? TeamIdentity::same
                                                                  : TeamIdentity::different;
}

int recordTeamIdentity(PgConnection& conn, const DatabaseIdentity& id) {
    switch (checkTeamIdentity(conn, id)) {
        case TeamIdentity::same:
            return 0;
        case TeamIdentity::different:
            return -1;
        case TeamIdentity::failed:
            return -2;
        case TeamIdentity::sameByName: {
            const PgResult r = conn.exec(
                "UPDATE company_database SET content_identity = $1 WHERE content_identity IS NULL",
                {PgParam::text(contentIdentityText(id))});
            if (!r.ok()) return -2;
            return checkTeamIdentity(conn, id) == TeamIdentity::same ? 1 : -1;
        }
        case TeamIdentity::notRecorded:
            break;
    }
    const PgResult r = conn.exec(
        "INSERT INTO company_database (record_total, database_name, content_identity) "
        "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
        {PgParam::text(std::to_string(id.recordCount)), PgParam::bytes(id.name),
         PgParam::text(contentIdentityText(id))});
    if (!r.ok()) return -2;
    if (std::string(PQcmdTuples(r.get())) == "1") return 1;
    return checkTeamIdentity(conn, id) == TeamIdentity::same ? 0 : -1;
}

}  // namespace zorvik::team
