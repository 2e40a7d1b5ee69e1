#include "team/database_identity.h"

#include <cstdio>
#include <cstring>

#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/fnv1a.h"
#include "team/pg_connection.h"

namespace zorvik::team {
namespace {

constexpr int kTotalOffset = 12;
constexpr int kNameOffset = 16;
constexpr int kNameWidth = 896;

}  // namespace

std::optional<DatabaseIdentity> readLocalIdentity(const std::string& folder) {
    const std::string base = folder.empty() ? std::string(".") : folder;
    std::int64_t size = -1;
    HeapBytes dcp = readWholeScrambled(base + "/config/10200.dcp", size);
    if (!dcp || size < kNameOffset + kNameWidth) return std::nullopt;
    DatabaseIdentity id;
    std::int32_t total;
    std::memcpy(&total, dcp.get() + kTotalOffset, sizeof total);
    id.recordTotal = total;
    const char* name = reinterpret_cast<const char*>(dcp.get() + kNameOffset);
    id.name.assign(name, strnlen(name, kNameWidth));

    std::string cmn;
    if (!platform::readRegularFile(base + "/config/10200.cmn", cmn)) return std::nullopt;
    const std::uint64_t h = platform::fnv1a64(cmn);
    const std::int64_t length = static_cast<std::int64_t>(cmn.size());
    char text[64];
    std::snprintf(text, sizeof text, "fnv1a64:%016llx:%lld", static_cast<unsigned long long>(h),
                  static_cast<long long>(length));
    id.locatorChecksum = text;
    return id;
}

std::optional<DatabaseIdentity> readTeamIdentity(PgConnection& conn, bool& failed) {
    failed = false;
    const PgResult r =
        conn.exec("SELECT record_total, database_name, locator_checksum FROM company_database");
    if (!r.ok()) {
        failed = true;
        return std::nullopt;
    }
    if (r.rows() != 1) return std::nullopt;
    DatabaseIdentity id;
    id.recordTotal = r.number(0, 0);
    id.name = r.bytes(0, 1);
    id.locatorChecksum = r.text(0, 2);
    return id;
}

int recordTeamIdentity(PgConnection& conn, const DatabaseIdentity& id) {
    bool failed = false;
    if (const auto recorded = readTeamIdentity(conn, failed)) return *recorded == id ? 0 : -1;
    if (failed) return -2;
    // None recorded yet: this one becomes the team's (the administrator's team-init
    // normally does this; a member may lack the right, which fails here).
    const PgResult r = conn.exec(
        "INSERT INTO company_database (record_total, database_name, locator_checksum) VALUES ($1, "
        "$2, $3) "
        "ON CONFLICT DO NOTHING",
        {PgParam::text(std::to_string(id.recordTotal)), PgParam::bytes(id.name),
         PgParam::text(id.locatorChecksum)});
    if (!r.ok()) return -2;
    if (std::string(PQcmdTuples(r.get())) == "1") return 1;
    const auto now = readTeamIdentity(conn, failed);
    if (failed || !now) return -2;
    return *now == id ? 0 : -1;
}

}  // namespace zorvik::team
