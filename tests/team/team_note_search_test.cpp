// The notes search of a team, on its server: the companies whose newest version (the
// colleagues' included) holds a text, against an independent walk of every version the
// server holds; notes that are no valid GBK; the index the server answers from.
#include "team/team_note_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "crm/note_search.h"
#include "team/team_schema.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

constexpr std::uint32_t kNo = 11000001;

class TeamNoteSearch : public TeamFixture {
  protected:
    // Each company's newest note by a walk of every version, and the companies whose note
    // holds `text` on a character boundary.
    std::vector<std::uint32_t> scan(const std::string& text) {
        team::PgConnection c;
        EXPECT_TRUE(c.connect(server->socketConninfo("zorvik_admin"))) << c.error();
        const team::PgResult r = c.exec(
            "SELECT record_no, note, extract(epoch FROM changed_at), id FROM marketing_versions");
        EXPECT_TRUE(r.ok()) << r.errorMessage();
        std::map<std::uint32_t, std::pair<std::pair<double, long long>, std::string>> newest;
        for (int i = 0; i < r.rows(); ++i) {
            const auto no = static_cast<std::uint32_t>(r.number(i, 0));
            const std::pair<double, long long> at{std::stod(r.text(i, 2)), r.number(i, 3)};
            auto it = newest.find(no);
            if (it == newest.end() || it->second.first < at) newest[no] = {at, r.bytes(i, 1)};
        }
        std::vector<std::uint32_t> out;
        for (const auto& [no, v] : newest) {
            const std::string& note = v.second;
            for (std::size_t k = 0; k < note.size();
                 k += static_cast<unsigned char>(note[k]) >= 0x81 ? 2 : 1)
                if (note.compare(k, text.size(), text) == 0) {
                    out.push_back(no);
                    break;
                }
        }
        return out;
    }
};

TEST_F(TeamNoteSearch, FindsWhatAWalkOfEveryVersionFinds) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    const std::vector<std::string> words = {"下周再打", "价格",     "太贵",      "老板不在",
                                            "中国",     "已发报价", "call back", "100%_off"};
    std::mt19937 rng(3);
    for (int round = 0; round < 2; ++round)
        for (std::uint32_t i = 0; i < 60; ++i)
            ASSERT_EQ(store.saveMarketingRecord(kNo + i,
                                                gbk(words[rng() % words.size()].c_str()) +
                                                    gbk(words[rng() % words.size()].c_str()),
                                                1),
                      0);
    // Only the newest version counts.
    ASSERT_EQ(store.saveMarketingRecord(kNo + 7, gbk("旧的价格"), 1), 0);
    ASSERT_EQ(store.saveMarketingRecord(kNo + 7, gbk("新的"), 1), 0);
    // Notes that are no valid GBK are searched by their bytes.
    ASSERT_EQ(store.saveMarketingRecord(kNo + 70, gbk("价格") + "\x80\xff", 1), 0);
    ASSERT_EQ(store.saveMarketingRecord(kNo + 71, std::string("\xd6") + gbk("价格"), 1), 0);
    EXPECT_EQ(count("SELECT count(*) FROM newest_notes WHERE note_text IS NULL"), 2);

    int nonEmpty = 0;
    for (const char* q : {"价格", "太贵", "中国", "国", "call", "100%_", "%", "旧的", "没有的话"}) {
        bool ok = false;
        std::vector<std::uint32_t> found = store.findNewestNotesContaining(gbk(q), ok);
        ASSERT_TRUE(ok) << q;
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, scan(gbk(q))) << q;
        if (!found.empty()) ++nonEmpty;
    }
    EXPECT_GE(nonEmpty, 6);
    bool ok = false;
    std::vector<std::uint32_t> invalid = store.findNewestNotesContaining("\x80\xff", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(invalid, std::vector<std::uint32_t>({kNo + 70}));
}

// Versions that reach the server out of their order (an older one stored last, two of the
// same time) leave the note of the newest by (changed_at, id) in newest_notes, as a walk of
// every version finds it; a note that turns from text to bytes and back is searched by the
// form it has now.
TEST_F(TeamNoteSearch, TheNewestVersionDecidesWhicheverArrivesLast) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    struct Version {
        std::uint32_t no;
        const char* at;  // changed_at
        std::string note;
    };
    const Version versions[] = {
        {kNo + 1, "2026-03-02", gbk("新的价格")},
        {kNo + 1, "2026-03-01", gbk("旧的价格")},
        {kNo + 2, "2026-03-01", gbk("先存的")},
        {kNo + 2, "2026-03-01", gbk("后存的价格")},
        {kNo + 3, "2026-03-01", gbk("价格") + "\x80"},
        {kNo + 3, "2026-03-02", gbk("有文字")},
        {kNo + 4, "2026-03-01", gbk("有文字")},
        {kNo + 4, "2026-03-02", gbk("价格") + "\xff"},
    };
    for (const Version& v : versions)
        ASSERT_TRUE(
            server->admin("INSERT INTO marketing_versions (change_id, record_no, status, "
                          "note, changed_at) VALUES (gen_random_uuid(), " +
                              std::to_string(v.no) + ", 1, '\\x" + team::toHex(v.note) + "', '" +
                              v.at + " 08:00:00+00')",
                          "team"));
    EXPECT_EQ(count("SELECT count(*) FROM newest_notes WHERE note_text IS NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM newest_notes WHERE note IS NOT NULL"), 1);
    for (const char* q : {"价格", "新的", "旧的", "后存", "先存", "有文字"}) {
        bool ok = false;
        const std::vector<std::uint32_t> found = store.findNewestNotesContaining(gbk(q), ok);
        ASSERT_TRUE(ok) << q;
        EXPECT_EQ(found, scan(gbk(q))) << q;
    }
    bool ok = false;
    EXPECT_EQ(store.findNewestNotesContaining("\xff", ok), std::vector<std::uint32_t>({kNo + 4}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(store.findNewestNotesContaining("\x80", ok), std::vector<std::uint32_t>());
    EXPECT_TRUE(ok);
}

// A team whose notes were written under schema version 5 finds the same companies after the
// upgrade to the narrow newest_notes, and keeps them up to date.
TEST_F(TeamNoteSearch, AnUpgradedTeamFindsWhatItFoundBefore) {
    ASSERT_TRUE(server->admin("CREATE DATABASE five"));
    std::string script =
        "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
        "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT current_user);\n";
    for (const team::Migration& m : team::teamMigrations())
        if (m.version <= 5)
            script += std::string(m.sql) +
                      ";\nINSERT INTO zorvik_schema_versions (version) "
                      "VALUES (" +
                      std::to_string(m.version) + ");\n";
    script +=
        "INSERT INTO marketing_versions (change_id, record_no, status, note) SELECT "
        "gen_random_uuid(), " +
        std::to_string(kNo) +
        " + g % 40, 1, convert_to(g || (ARRAY['价格太贵','老板不在','约了面谈'])[1 + g % 3], "
        "'GBK') FROM generate_series(1, 100) g;\n"
        "INSERT INTO marketing_versions (change_id, record_no, status, note) VALUES "
        "(gen_random_uuid(), " +
        std::to_string(kNo + 50) + ", 1, '\\x" + team::toHex(gbk("价格") + "\x80") + "');";
    ASSERT_TRUE(server->admin(script, "five"));
    team::PgConnection c;
    ASSERT_TRUE(c.connect(server->socketConninfo("zorvik_admin", "five"))) << c.error();
    std::map<std::string, std::vector<std::uint32_t>> before;
    for (const char* q : {"价格", "老板", "约了", "9价", "\x80"}) {
        const std::string text = q[0] == '\x80' ? std::string(q) : gbk(q);
        std::optional<std::vector<std::uint32_t>> found = team::teamNewestNotesContaining(c, text);
        ASSERT_TRUE(found) << q;
        before[text] = *found;
    }
    // The newest versions are those of g = 61..100; 价格 ends those of g divisible by 3, and
    // the note held as bytes holds it too.
    std::size_t expected = 1;
    for (int g = 61; g <= 100; ++g) expected += g % 3 == 0 ? 1 : 0;
    EXPECT_EQ(before[gbk("价格")].size(), expected);
    std::string error;
    ASSERT_GT(team::migrateTeamDatabase(c, error), 0) << error;
    EXPECT_EQ(team::teamSchemaVersion(c), team::knownTeamSchemaVersion());
    for (const auto& [text, found] : before)
        EXPECT_EQ(team::teamNewestNotesContaining(c, text), found) << platform::fromGbk(text);
    // Kept by the trigger after the upgrade: the newest version of a found company.
    ASSERT_TRUE(c.exec("INSERT INTO marketing_versions (change_id, record_no, status, note) "
                       "VALUES (gen_random_uuid(), $1, 1, $2)",
                       {team::PgParam::text(std::to_string(before[gbk("价格")][0])),
                        team::PgParam::bytes(gbk("再联系"))})
                    .ok())
        << c.error();
    std::vector<std::uint32_t> fewer = before[gbk("价格")];
    fewer.erase(fewer.begin());
    EXPECT_EQ(team::teamNewestNotesContaining(c, gbk("价格")), fewer);
}

// The team database holds Chinese notes' trigrams (a UTF-8 LC_CTYPE, as on a stock server),
// and a member's search is planned on the trigram index.
TEST_F(TeamNoteSearch, TheServerAnswersFromTheTrigramIndex) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online()) << store.lastError();
    ASSERT_EQ(store.saveMarketingRecord(kNo + 1, gbk("客户说价格太贵"), 1), 0);
    EXPECT_GT(count("SELECT array_length(show_trgm(note_text), 1) FROM newest_notes"), 5);
    auto member = colleague("bob");
    ASSERT_TRUE(member->exec("SET enable_seqscan = off").ok());
    const team::PgResult plan = member->exec(
        "EXPLAIN SELECT record_no, note FROM newest_notes WHERE note_text LIKE $1 "
        "OR (note_text IS NULL AND position($2::bytea IN note) > 0)",
        {team::PgParam::text(team::containsPattern(platform::fromGbk(gbk("价格太贵")))),
         team::PgParam::bytes(gbk("价格太贵"))});
    ASSERT_TRUE(plan.ok()) << plan.errorMessage();
    std::string text;
    for (int i = 0; i < plan.rows(); ++i) text += plan.text(i, 0) + "\n";
    EXPECT_NE(text.find("newest_notes_text"), std::string::npos) << text;
}

}  // namespace
}  // namespace zorvik::testing
