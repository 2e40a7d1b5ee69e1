#pragma once
// The company database a team works on (the table company_database): recorded by the
// administrator's team-init, compared with a member's own database when joining and at
// every connect, so that notes never attach to another database's companies.
//
// A team recorded by an older program holds the record total and the name but no content
// identity (content_identity is null). Members already joined keep working against such a
// record, compared by total and name; nobody can join it until team-init --database fills
// the content identity in (the administrator's database decides, when its total and name
// match).
#include "db/database_identity.h"

namespace zorvik::team {

class PgConnection;

enum class TeamIdentity {
    same,         // the team's database is the local one
    sameByName,   // an older record without content identity, whose total and name match
    different,    // the team works on another database
    notRecorded,  // team-init has recorded none
    failed,       // the query failed
};

// Compares `local` (readDatabaseIdentity) with the team's record.
TeamIdentity checkTeamIdentity(PgConnection& conn, const DatabaseIdentity& local);

// Records `id` as the team's (team-init). 1 recorded now (or an older record's content
// identity filled in), 0 the same one was recorded, -1 a different one is recorded, -2 the
// query failed.
int recordTeamIdentity(PgConnection& conn, const DatabaseIdentity& id);

}  // namespace zorvik::team
