// Each company's newest version on a team's server, as the statistics (marketing_newest,
// marketing_day_counts) and the notes search (newest_notes) hold it, against an independent
// walk of every version the server holds: after members' saves, versions stored out of
// their order, an administrator's INSERT, UPDATE, DELETE and TRUNCATE, two members saving
// the same companies at once, and an upgrade from schema version 7.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>
#include <tuple>

#include "crm/note_search.h"
#include "team/team_note_search.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

constexpr std::uint32_t kNo = 11000001;

struct Held {
    std::map<long long, std::tuple<long long, long long, std::string>>
        newest;                              // id, status, author
    std::map<long long, std::string> notes;  // the note's bytes
    std::map<std::tuple<long long, std::string, long long>, long long> dayCounts;
};

// What the versions say, walked in C++: the newest of each company by (changed_at, id), and
// the versions of each day (UTC+8), author and status.
Held walk(team::PgConnection& c) {
    const team::PgResult r = c.exec(
        "SELECT record_no, id, status, author, note, "
        "(extract(epoch FROM changed_at) * 1000000)::bigint FROM marketing_versions");
    EXPECT_TRUE(r.ok()) << r.errorMessage();
    Held w;
    std::map<long long, std::pair<long long, long long>> at;  // changed_at, id
    for (int i = 0; i < r.rows(); ++i) {
        const long long no = r.number(i, 0), id = r.number(i, 1), micros = r.number(i, 5);
        const auto day =
            static_cast<long long>(std::floor((static_cast<double>(micros) / 1e6 + 28800) / 86400));
        ++w.dayCounts[{day, r.text(i, 3), r.number(i, 2)}];
        auto it = at.find(no);
        if (it != at.end() && it->second >= std::make_pair(micros, id)) continue;
        at[no] = {micros, id};
        w.newest[no] = {id, r.number(i, 2), r.text(i, 3)};
        w.notes[no] = r.bytes(i, 4);
    }
    return w;
}

// What the server's tables hold; a note held as text is compared by its GBK bytes.
Held held(team::PgConnection& c) {
    Held h;
    const team::PgResult n =
        c.exec("SELECT record_no, version_id, status, author FROM marketing_newest");
    EXPECT_TRUE(n.ok()) << n.errorMessage();
    for (int i = 0; i < n.rows(); ++i)
        h.newest[n.number(i, 0)] = {n.number(i, 1), n.number(i, 2), n.text(i, 3)};
    const team::PgResult t =
        c.exec("SELECT record_no, coalesce(convert_to(note_text, 'GBK'), note) FROM newest_notes");
    EXPECT_TRUE(t.ok()) << t.errorMessage();
    for (int i = 0; i < t.rows(); ++i) h.notes[t.number(i, 0)] = t.bytes(i, 1);
    const team::PgResult d =
        c.exec("SELECT day, author, status, versions FROM marketing_day_counts");
    EXPECT_TRUE(d.ok()) << d.errorMessage();
    for (int i = 0; i < d.rows(); ++i)
        h.dayCounts[{d.number(i, 0), d.text(i, 1), d.number(i, 2)}] = d.number(i, 3);
    return h;
}

void expectAgree(team::PgConnection& c) {
    const Held w = walk(c), h = held(c);
    EXPECT_EQ(h.newest, w.newest);
    EXPECT_EQ(h.notes, w.notes);
    EXPECT_EQ(h.dayCounts, w.dayCounts);
    // The search answers from those notes, by text and, for a text that is no valid GBK, by
    // the bytes of each company's newest version.
    for (const std::string& text : {platform::toGbk("价格"), std::string("\xff")}) {
        std::vector<std::uint32_t> expected;
        for (const auto& [no, note] : w.notes)
            if (gbkTextContains(reinterpret_cast<const unsigned char*>(note.data()), note.size(),
                                text))
                expected.push_back(static_cast<std::uint32_t>(no));
        EXPECT_EQ(team::teamNewestNotesContaining(c, text), expected) << team::toHex(text);
    }
}

std::string gbkHex(const char* utf8) { return "'\\x" + team::toHex(platform::toGbk(utf8)) + "'"; }

std::string no(int k) { return std::to_string(kNo + k); }

// The id of a company's newest version.
std::string newestOf(int k) {
    return "(SELECT version_id FROM marketing_newest WHERE record_no = " + no(k) + ")";
}

class TeamNewest : public TeamFixture {
  protected:
    // One version saved by `member` through the server's function.
    static void save(team::PgConnection& member, std::uint32_t recordNo, const std::string& note,
                     int status) {
        const team::PgResult r = member.exec(
            "SELECT version_id FROM save_marketing_version(gen_random_uuid(), $1, $2, $3, "
            "now(), NULL)",
            {team::PgParam::text(std::to_string(recordNo)),
             team::PgParam::text(std::to_string(status)), team::PgParam::bytes(note)});
        EXPECT_TRUE(r.ok()) << r.errorMessage();
    }
};

TEST_F(TeamNewest, EveryKindOfStatementKeepsTheNewestOfEachCompany) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    auto bob = colleague("bob");
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(store.saveMarketingRecord(kNo + k, gbk("第一次的价格"), 1), 0);
        save(*bob, kNo + k, gbk(k % 2 ? "老板不在" : "价格太贵"), 2);
    }
    ASSERT_EQ(store.saveMarketingRecord(kNo + 4, gbk("价格") + "\xff", 3), 0);
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    {
        SCOPED_TRACE("members' saves");
        expectAgree(admin);
    }
    const std::string insert =
        "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at) VALUES ";
    const struct {
        const char* what;
        std::string sql;
    } steps[] = {
        {"an older version stored last", insert + "(gen_random_uuid(), " + no(1) + ", 4, " +
                                             gbkHex("旧的价格") + ", '2020-01-01')"},
        {"two versions of one time and a new company in one statement",
         insert + "(gen_random_uuid(), " + no(2) + ", 1, " + gbkHex("先的") + ", '2030-01-01'), " +
             "(gen_random_uuid(), " + no(2) + ", 2, " + gbkHex("后的价格") + ", '2030-01-01'), " +
             "(gen_random_uuid(), " + no(20) + ", 3, '\\x80ff', '2030-01-01')"},
        {"the note of a newest version changed",
         "UPDATE marketing_versions SET note = " + gbkHex("改过") + " WHERE id = " + newestOf(0)},
        {"a note turned to bytes and one to text",
         "UPDATE marketing_versions SET note = CASE WHEN record_no = " + no(3) +
             " THEN '\\xff41'::bytea ELSE " + gbkHex("有文字的价格") + " END WHERE id IN (" +
             newestOf(3) + ", " + newestOf(4) + ")"},
        {"a newest version moved to another company",
         "UPDATE marketing_versions SET record_no = " + no(6) + " WHERE id = " + newestOf(5)},
        {"an old version made the newest",
         "UPDATE marketing_versions SET changed_at = '2031-01-01' WHERE id = (SELECT min(id) "
         "FROM marketing_versions WHERE record_no = " +
             no(7) + ")"},
        {"statuses and an author changed",
         "UPDATE marketing_versions SET status = status + 1, author = CASE WHEN record_no = " +
             no(8) + " THEN 'carol' ELSE author END WHERE record_no % 2 = 0"},
        {"a newest version deleted",
         "DELETE FROM marketing_versions WHERE id IN (" + newestOf(1) + ", " + newestOf(2) + ")"},
        {"every version of a company deleted",
         "DELETE FROM marketing_versions WHERE record_no = " + no(9)},
        {"everything truncated", "TRUNCATE marketing_versions"},
        {"versions after the truncation",
         insert + "(gen_random_uuid(), " + no(1) + ", 1, " + gbkHex("价格") + ", '2030-01-01'), " +
             "(gen_random_uuid(), " + no(1) + ", 2, " + gbkHex("不要") + ", '2029-01-01')"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(server->admin(step.sql, "team"));
        expectAgree(admin);
    }
    EXPECT_EQ(count("SELECT count(*) FROM marketing_newest"), 1);
    ASSERT_EQ(store.saveMarketingRecord(kNo + 1, gbk("最后的"), 1), 0);
    SCOPED_TRACE("a save after them");
    expectAgree(admin);
}

// Two members saving the same companies at the same time, each from its own connection:
// whichever of two versions commits first, the newest is the one the walk finds, and its note
// is the note held.
TEST_F(TeamNewest, TwoMembersSavingTheSameCompaniesAtOnceAgree) {
    auto alice = colleague("alice");
    auto bob = colleague("bob");
    const auto saves = [this](team::PgConnection* member, const char* word) {
        for (int i = 0; i < 40; ++i)
            save(*member, kNo + i % 3, gbk(word) + std::to_string(i), 1 + i % 4);
    };
    std::thread a(saves, alice.get(), "价格");
    std::thread b(saves, bob.get(), "太贵");
    a.join();
    b.join();
    EXPECT_EQ(count("SELECT count(*) FROM marketing_versions"), 80);
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin"))) << admin.error();
    expectAgree(admin);
}

// A team at schema version 7 keeps its notes on the upgrade (their rows are not written
// again) and the companies whose notes version 7 left behind an administrator's DELETE are
// put right; members keep reading only; the search finds what it found before.
TEST_F(TeamNewest, AnUpgradeFromSevenFindsWhatItFoundAndPutsRightWhatWasLeft) {
    ASSERT_TRUE(server->admin("CREATE DATABASE seven"));
    std::string script =
        "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
        "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT current_user);\n";
    for (const team::Migration& m : team::teamMigrations())
        if (m.version <= 7)
            script += std::string(m.sql) + ";\nINSERT INTO zorvik_schema_versions (version) " +
                      "VALUES (" + std::to_string(m.version) + ");\n";
    script +=
        "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at) SELECT "
        "gen_random_uuid(), " +
        no(0) +
        " + g % 40, 1 + g % 3, convert_to(g || (ARRAY['价格太贵','老板不在','约了面谈'])[1 + g % "
        "3], "
        "'GBK'), '2026-01-01'::timestamptz + (g % 7) * interval '1 day' FROM generate_series(1, "
        "100) g;\n" +
        "INSERT INTO marketing_versions (change_id, record_no, status, note) VALUES "
        "(gen_random_uuid(), " +
        no(50) + ", 1, '\\x" + team::toHex(gbk("价格") + "\xff") + "');";
    ASSERT_TRUE(server->admin(script, "seven"));
    team::PgConnection c;
    ASSERT_TRUE(c.connect(server->socketConninfo("zorvik_admin", "seven"))) << c.error();
    std::map<std::string, std::vector<std::uint32_t>> before;
    for (const std::string& text : {gbk("价格"), gbk("老板"), gbk("约了"), std::string("\xff")}) {
        std::optional<std::vector<std::uint32_t>> found = team::teamNewestNotesContaining(c, text);
        ASSERT_TRUE(found);
        before[text] = *found;
    }
    ASSERT_EQ(before[std::string("\xff")], std::vector<std::uint32_t>({kNo + 50}));
    // Version 7 leaves the note of a company whose versions an administrator deleted.
    ASSERT_TRUE(
        server->admin("DELETE FROM marketing_versions WHERE record_no = " + no(50), "seven"));
    const char* placesOfTheOthers =
        "SELECT string_agg(record_no || ':' || ctid, ',' ORDER BY record_no) FROM newest_notes "
        "WHERE record_no <> ";
    const team::PgResult places = c.exec(placesOfTheOthers + no(50));
    ASSERT_TRUE(places.ok() && places.rows() == 1) << places.errorMessage();

    std::string error;
    ASSERT_EQ(team::migrateTeamDatabase(c, error), 1) << error;
    EXPECT_EQ(team::teamSchemaVersion(c), team::knownTeamSchemaVersion());
    const team::PgResult after = c.exec(placesOfTheOthers + no(50));
    ASSERT_TRUE(after.ok() && after.rows() == 1) << after.errorMessage();
    EXPECT_EQ(after.text(0, 0), places.text(0, 0));
    for (auto& [text, found] : before) {
        std::erase(found, kNo + 50);
        EXPECT_EQ(team::teamNewestNotesContaining(c, text), found) << team::toHex(text);
    }
    expectAgree(c);
    // One table decides; members read it and cannot write the notes.
    EXPECT_FALSE(c.exec("SELECT 1 FROM newest_note_versions").ok());
    const team::PgResult rights = c.exec(
        "SELECT has_table_privilege('zorvik_team', 'newest_notes', 'SELECT'), "
        "has_table_privilege('zorvik_team', 'newest_notes', 'INSERT, UPDATE, DELETE, TRUNCATE'), "
        "(SELECT count(*) FROM pg_trigger WHERE tgrelid = 'marketing_versions'::regclass "
        "AND tgname = 'marketing_versions_newest_note')");
    ASSERT_TRUE(rights.ok()) << rights.errorMessage();
    EXPECT_EQ(rights.text(0, 0), "t");
    EXPECT_EQ(rights.text(0, 1), "f");
    EXPECT_EQ(rights.number(0, 2), 0);
    // Kept after the upgrade, by every kind of statement.
    for (const std::string& sql :
         {"INSERT INTO marketing_versions (change_id, record_no, status, note) VALUES "
          "(gen_random_uuid(), " +
              no(3) + ", 1, " + gbkHex("再联系") + ")",
          "UPDATE marketing_versions SET note = '\\x80' WHERE record_no = " + no(4),
          "DELETE FROM marketing_versions WHERE id = (SELECT version_id FROM marketing_newest "
          "WHERE record_no = " +
              no(5) + ")"}) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(c.exec(sql).ok()) << c.error();
        expectAgree(c);
    }
}

}  // namespace
}  // namespace zorvik::testing
