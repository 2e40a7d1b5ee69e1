#include "team/team_schema.h"

#include "platform/gbk.h"
#include "team/pg_connection.h"

#ifndef ZORVIK_TEAM_SQL_001
#error "ZORVIK_TEAM_SQL_001 must name sql/team/001_initial.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_002
#error "ZORVIK_TEAM_SQL_002 must name sql/team/002_callbacks.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_003
#error "ZORVIK_TEAM_SQL_003 must name sql/team/003_server_decides.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_004
#error "ZORVIK_TEAM_SQL_004 must name sql/team/004_statistics_index.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_005
#error "ZORVIK_TEAM_SQL_005 must name sql/team/005_note_search.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_006
#error "ZORVIK_TEAM_SQL_006 must name sql/team/006_statistics_counts.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_007
#error "ZORVIK_TEAM_SQL_007 must name sql/team/007_narrow_newest_notes.sql"
#endif
#ifndef ZORVIK_TEAM_SQL_008
#error "ZORVIK_TEAM_SQL_008 must name sql/team/008_one_newest.sql"
#endif

// Each migration's text as a symbol pair in .rodata.
#define ZORVIK_EMBED_SQL(name, file)      \
    asm(".pushsection .rodata\n"          \
        ".globl " #name                   \
        "_begin\n"                        \
        ".hidden " #name "_begin\n" #name \
        "_begin:\n"                       \
        ".incbin \"" file                 \
        "\"\n"                            \
        ".globl " #name                   \
        "_end\n"                          \
        ".hidden " #name "_end\n" #name   \
        "_end:\n"                         \
        ".byte 0\n"                       \
        ".popsection\n");                 \
    extern "C" const char name##_begin[]; \
    extern "C" const char name##_end[];

ZORVIK_EMBED_SQL(zorvik_team_sql_001, ZORVIK_TEAM_SQL_001)
ZORVIK_EMBED_SQL(zorvik_team_sql_002, ZORVIK_TEAM_SQL_002)
ZORVIK_EMBED_SQL(zorvik_team_sql_003, ZORVIK_TEAM_SQL_003)
ZORVIK_EMBED_SQL(zorvik_team_sql_004, ZORVIK_TEAM_SQL_004)
ZORVIK_EMBED_SQL(zorvik_team_sql_005, ZORVIK_TEAM_SQL_005)
ZORVIK_EMBED_SQL(zorvik_team_sql_006, ZORVIK_TEAM_SQL_006)
ZORVIK_EMBED_SQL(zorvik_team_sql_007, ZORVIK_TEAM_SQL_007)
ZORVIK_EMBED_SQL(zorvik_team_sql_008, ZORVIK_TEAM_SQL_008)

namespace zorvik::team {

const std::vector<Migration>& teamMigrations() {
    static const std::vector<Migration> all{
        {1, std::string_view(
                zorvik_team_sql_001_begin,
                static_cast<std::size_t>(zorvik_team_sql_001_end - zorvik_team_sql_001_begin))},
        {2, std::string_view(
                zorvik_team_sql_002_begin,
                static_cast<std::size_t>(zorvik_team_sql_002_end - zorvik_team_sql_002_begin))},
        {3, std::string_view(
                zorvik_team_sql_003_begin,
                static_cast<std::size_t>(zorvik_team_sql_003_end - zorvik_team_sql_003_begin))},
        {4, std::string_view(
                zorvik_team_sql_004_begin,
                static_cast<std::size_t>(zorvik_team_sql_004_end - zorvik_team_sql_004_begin))},
        {5, std::string_view(
                zorvik_team_sql_005_begin,
                static_cast<std::size_t>(zorvik_team_sql_005_end - zorvik_team_sql_005_begin))},
        {6, std::string_view(
                zorvik_team_sql_006_begin,
                static_cast<std::size_t>(zorvik_team_sql_006_end - zorvik_team_sql_006_begin))},
        {7, std::string_view(
                zorvik_team_sql_007_begin,
                static_cast<std::size_t>(zorvik_team_sql_007_end - zorvik_team_sql_007_begin))},
        {8, std::string_view(
                zorvik_team_sql_008_begin,
                static_cast<std::size_t>(zorvik_team_sql_008_end - zorvik_team_sql_008_begin))},
    };
    return all;
}

int knownTeamSchemaVersion() { return teamMigrations().back().version; }

std::string newerTeamSchemaText(int version) {
    return platform::toGbk("团队数据库的版本（") + std::to_string(version) +
           platform::toGbk("）比本程序所知的版本（") + std::to_string(knownTeamSchemaVersion()) +
           platform::toGbk("）新，无法使用；请先升级 Zorvik。");
}

int teamMembership(PgConnection& conn) {
    const PgResult r = conn.exec(
        "SELECT CASE WHEN EXISTS (SELECT FROM pg_roles WHERE rolname = 'zorvik_team') "
        "THEN pg_has_role(session_user, 'zorvik_team', 'MEMBER') ELSE false END");
    if (!r.ok() || r.rows() != 1) return -1;
    return r.text(0, 0) == "t" ? 1 : 0;
}

std::string notMemberText(const std::string& role, const char* consequence) {
    return platform::toGbk("数据库角色“") + platform::toGbk(role) +
           platform::toGbk("”不是团队（zorvik_team）的成员，") + platform::toGbk(consequence);
}

int teamSchemaVersion(PgConnection& conn) {
    const PgResult exists = conn.exec("SELECT to_regclass('zorvik_schema_versions') IS NOT NULL");
    if (!exists.ok() || exists.rows() != 1) return -1;
    if (exists.text(0, 0) != "t") return 0;
    const PgResult r = conn.exec("SELECT coalesce(max(version), 0) FROM zorvik_schema_versions");
    if (!r.ok() || r.rows() != 1) return -1;
    return static_cast<int>(r.number(0, 0));
}

int migrateTeamDatabase(PgConnection& conn, std::string& error) {
    // Creating the version table may race with another team-init; the lock orders them.
    if (!conn.exec("SELECT pg_advisory_lock(4242, 0)").ok()) {
        error = conn.error();
        return -1;
    }
    int applied = 0;
    bool failed = false;
    if (!conn.exec(
                 "CREATE TABLE IF NOT EXISTS zorvik_schema_versions (version integer PRIMARY KEY, "
                 "applied_at timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT "
                 "current_user)")
             .ok()) {
        error = conn.error();
        failed = true;
    }
    const int current = failed ? -1 : teamSchemaVersion(conn);
    if (current < 0 && !failed) {
        error = conn.error();
        failed = true;
    }
    if (!failed && current > knownTeamSchemaVersion()) {
        error = "the team database's schema is at version " + std::to_string(current) +
                ", newer than this program knows (" + std::to_string(knownTeamSchemaVersion()) +
                "): use the Zorvik release that made it, or a newer one";
        failed = true;
    }
    for (const Migration& m : teamMigrations()) {
        if (failed || m.version <= current) continue;
        bool ok = conn.exec("BEGIN").ok();
        // The script holds many statements and no parameters: the simple query protocol.
        if (ok) {
            PgResult r(PQexec(conn.raw(), std::string(m.sql).c_str()));
            ok = r.ok();
            if (!ok) error = "migration " + std::to_string(m.version) + ": " + r.errorMessage();
        }
        if (ok) {
            ok = conn.exec("INSERT INTO zorvik_schema_versions (version) VALUES ($1)",
                           {PgParam::text(std::to_string(m.version))})
                     .ok();
            if (!ok) error = conn.error();
        }
        if (ok) ok = conn.exec("COMMIT").ok();
        if (!ok) {
            if (error.empty()) error = conn.error();
            conn.exec("ROLLBACK");
            failed = true;
            break;
        }
        ++applied;
    }
    conn.exec("SELECT pg_advisory_unlock(4242, 0)");
    return failed ? -1 : applied;
}

}  // namespace zorvik::team
