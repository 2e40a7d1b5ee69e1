#pragma once
// What makes two company databases the same for a team: the record total and the name in
// the description file (config/10200.dcp) and a checksum of the locator file
// (config/10200.cmn, its bytes as stored). A member whose database differs is refused.
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::team {

class PgConnection;

struct DatabaseIdentity {
    std::int64_t recordTotal = 0;
    std::string name;             // GBK, from the description file
    std::string locatorChecksum;  // "fnv1a64:<16 hex digits>:<file size>"
    bool operator==(const DatabaseIdentity&) const = default;
};

// The identity of the database in `folder` (its config/ files); nullopt when the files
// cannot be read or are too short.
std::optional<DatabaseIdentity> readLocalIdentity(const std::string& folder);

// The identity the team recorded; nullopt when none is recorded (or the query failed:
// `failed` is then set).
std::optional<DatabaseIdentity> readTeamIdentity(PgConnection& conn, bool& failed);

// Records `id` as the team's identity unless one is recorded. 1 recorded now, 0 the same
// one was recorded, -1 a different one is recorded, -2 the query failed.
int recordTeamIdentity(PgConnection& conn, const DatabaseIdentity& id);

}  // namespace zorvik::team
