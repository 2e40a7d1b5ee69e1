// Finding companies by their newest note in a marketing journal of 1,000,000 companies
// (1,200,000 entries, so a sixth of them have an older version too), page cache warm, beside
// grep -F over the same newest notes' bytes (one note a line) in the same run; both must
// find the same companies for the texts measured. With a team: the same 1,200,000 entries
// as versions on a private PostgreSQL server over loopback TCP, searched as a member's
// program asks it; it must find exactly the companies the local search finds. Runs in a
// scratch folder under $TMPDIR (or /var/tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crm/marketing_store.h"
#include "db/scrambled_file_io.h"
#include "platform/external_program.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "postgres_server.h"
#include "team/pg_connection.h"
#include "team/team_note_search.h"

namespace zorvik {
namespace {

constexpr std::uint32_t kBase = 11000001;
constexpr std::uint32_t kCompanies = 1000000;
constexpr std::uint32_t kEntries = 1200000;

const std::vector<std::string>& phrases() {
    static const std::vector<std::string> p = [] {
        std::vector<std::string> v;
        for (const char* s : {"已联系", "下周一再打", "老板不在", "价格太贵", "已发报价单",
                              "需要样品", "不需要", "号码错误", "客户说考虑一下", "月底前回复",
                              "关机", "无人接听", "约了面谈", "发了邮件", "对产品有兴趣"})
            v.push_back(platform::toGbk(s));
        return v;
    }();
    return p;
}

// The journal, the index and, beside them, notes.txt: each company's newest note, a line.
class NotesFolder {
  public:
    NotesFolder() {
        previous_ = platform::currentDirectory();
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp && *tmp ? tmp : "/var/tmp") + "/zorvik-notes-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        platform::setCurrentDirectory(path_);
        std::filesystem::create_directories("user");
        write();
        if (marketing.open(platform::currentDirectory(), kCompanies) != 0) std::abort();
    }
    ~NotesFolder() {
        marketing.close();
        platform::setCurrentDirectory(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    MarketingStore marketing;  // opened on the folder for the whole run
    std::string notesFile() const { return path_ + "/notes.txt"; }
    const std::string& path() const { return path_; }
    // Each entry's company and note, in the journal's order.
    const std::vector<std::pair<std::uint32_t, std::string>>& entries() const { return entries_; }

  private:
    void write() {
        std::vector<std::int32_t> slots(2 * static_cast<std::size_t>(kCompanies));
        std::vector<std::string> newest(kCompanies);
        std::string journal;
        journal.reserve(static_cast<std::size_t>(kEntries) * 80);
        std::mt19937 rng(17);
        for (std::uint32_t e = 0; e < kEntries; ++e) {
            const std::uint32_t company = e < kCompanies ? e : rng() % kCompanies;
            std::string note = std::to_string(rng() % 28 + 1) + platform::toGbk("日:");
            for (int k = 0, words = 1 + static_cast<int>(rng() % 3); k < words; ++k)
                note += phrases()[rng() % phrases().size()];
            if (rng() % 1000 == 0) note += platform::toGbk("要求开增值税发票");
            MarketingEntryHeader h{};
            h.prevOffset = e < kCompanies ? -1 : slots[2 * company];
            h.prevLength = e < kCompanies ? 0 : slots[2 * company + 1];
            h.recordNo = kBase + company;
            h.entryOffset = static_cast<std::int32_t>(journal.size());
            h.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + note.size());
            h.status = 1;
            h.year = 2026;
            h.month = h.day = 1;
            journal.append(reinterpret_cast<const char*>(&h), sizeof h);
            journal += note;
            slots[2 * company] = h.entryOffset;
            slots[2 * company + 1] = h.entryLength;
            newest[company] = note;
            entries_.emplace_back(h.recordNo, note);
        }
        writeWholeScrambled(platform::pathUnderCurrent(kMarketingJournalTail), journal.data(),
                            static_cast<std::int64_t>(journal.size()));
        writeWholeFile(platform::pathUnderCurrent(kMarketingIndexTail), slots.data(),
                       static_cast<std::int64_t>(slots.size() * sizeof(std::int32_t)), false);
        std::string lines;
        for (const std::string& n : newest) lines += n + "\n";
        writeWholeFile(notesFile(), lines.data(), static_cast<std::int64_t>(lines.size()), false);
    }
    std::string path_, previous_;
    std::vector<std::pair<std::uint32_t, std::string>> entries_;
};

NotesFolder*& folderInstance() {
    static NotesFolder* f = nullptr;
    return f;
}

NotesFolder& folder() {
    if (folderInstance() == nullptr) folderInstance() = new NotesFolder;  // once for the run
    return *folderInstance();
}

const char* const kTexts[] = {"价格太贵", "约了面谈", "增值税发票"};

// How many lines of the notes file grep -F finds `text` in (grep -c, C locale).
long grepCount(const std::string& file, const std::string& text) {
    std::string out;
    if (!platform::runProgramForOutput({"env", "LC_ALL=C", "grep", "-F", "-c", "-e", text, file},
                                       out))
        return 0;  // grep's status 1: no line
    return std::stol(out);
}

void BM_NoteSearchLocal1M(benchmark::State& state) {
    NotesFolder& f = folder();
    const std::string text = platform::toGbk(kTexts[state.range(0)]);
    std::vector<std::uint32_t> found;
    for (auto _ : state) {
        if (!f.marketing.recordsWithNewestNoteContaining(text, found))
            state.SkipWithError("not searched");
        benchmark::DoNotOptimize(found.data());
    }
    const long grep = grepCount(f.notesFile(), text);
    if (static_cast<long>(found.size()) != grep) state.SkipWithError("grep -F finds another count");
    state.counters["found"] = static_cast<double>(found.size());
    state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_NoteSearchLocal1M)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The peer: grep -F -c over the newest notes' bytes, a process per search as a user runs it.
void BM_GrepFixedOverNotes1M(benchmark::State& state) {
    NotesFolder& f = folder();
    const std::string text = platform::toGbk(kTexts[state.range(0)]);
    long count = 0;
    for (auto _ : state) count = grepCount(f.notesFile(), text);
    state.counters["found"] = static_cast<double>(count);
    state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_GrepFixedOverNotes1M)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A private server whose team holds the folder's entries as marketing versions, in the
// journal's order (each a microsecond after the one before, so the newest version of a
// company is its last entry), and a member's connection to it over loopback TCP.
class NotesTeam {
  public:
    explicit NotesTeam(const NotesFolder& f) {
        server_ = std::make_unique<testing::PostgresServer>();
        if (!server_->started() || !testing::prepareTeamDatabase(*server_, "")) return;
        team::PgConnection admin;
        if (!admin.connect(server_->socketConninfo("zorvik_admin"))) return;
        if (!admin
                 .exec("CREATE UNLOGGED TABLE bench_entries (seq integer, record_no bigint, "
                       "note bytea)")
                 .ok())
            return;
        std::string rows;
        const auto& entries = f.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            rows += std::to_string(i) + '\t' + std::to_string(entries[i].first) + "\t\\\\x" +
                    team::toHex(entries[i].second) + '\n';
            if (rows.size() > (8u << 20) || i + 1 == entries.size()) {
                if (!admin.copyIn("COPY bench_entries FROM STDIN", rows)) return;
                rows.clear();
            }
        }
        if (!admin
                 .exec("INSERT INTO marketing_versions (change_id, record_no, status, note, "
                       "changed_at, author) SELECT gen_random_uuid(), record_no, 1, note, "
                       "timestamptz '2026-01-01 00:00:00+00' + seq * interval '1 microsecond', "
                       "'alice' FROM bench_entries ORDER BY seq")
                 .ok() ||
            !admin.exec("DROP TABLE bench_entries").ok() ||
            !admin.exec("VACUUM ANALYZE newest_notes").ok())
            return;
        passfile_ = f.path() + "/pgpass";
        std::ofstream(passfile_) << "127.0.0.1:" << server_->port() << ":team:alice:alice-pw\n";
        ::chmod(passfile_.c_str(), 0600);
        ready_ = member_.connect(server_->tcpConninfo("alice", passfile_));
    }
    // False when the server could not be started or loaded (the team cases are then skipped).
    bool ready() const { return ready_; }
    team::PgConnection& member() { return member_; }

  private:
    std::unique_ptr<testing::PostgresServer> server_;
    std::string passfile_;
    team::PgConnection member_;
    bool ready_ = false;
};

NotesTeam*& notesTeamInstance() {
    static NotesTeam* t = nullptr;
    return t;
}

NotesTeam& notesTeam() {
    if (notesTeamInstance() == nullptr) notesTeamInstance() = new NotesTeam(folder());  // once
    return *notesTeamInstance();
}

// The server's own time for the text matches (EXPLAIN ANALYZE of that part of the query), ms.
double serverMilliseconds(team::PgConnection& conn, const std::string& textGbk) {
    const team::PgResult r = conn.exec(
        "EXPLAIN (ANALYZE, TIMING OFF) SELECT string_agg(record_no::text, ',') FROM "
        "newest_notes WHERE note_text LIKE $1",
        {team::PgParam::text(team::containsPattern(platform::fromGbk(textGbk)))});
    for (int i = 0; r.ok() && i < r.rows(); ++i) {
        const std::string line = r.text(i, 0);
        if (line.rfind("Execution Time: ", 0) == 0) return std::stod(line.substr(16));
    }
    return -1;
}

// 在备注中查找 with a team: the member's query (the one its store's worker sends), the
// answer taken in and ordered; the same companies as the local search of the same entries.
void BM_NoteSearchTeam1M(benchmark::State& state) {
    NotesTeam& t = notesTeam();
    if (!t.ready()) {
        state.SkipWithError("no private PostgreSQL server could be started and loaded");
        return;
    }
    const std::string text = platform::toGbk(kTexts[state.range(0)]);
    std::vector<std::uint32_t> found;
    for (auto _ : state) {
        auto r = team::teamNewestNotesContaining(t.member(), text);
        if (!r) {
            state.SkipWithError("not searched");
            break;
        }
        found = std::move(*r);
        benchmark::DoNotOptimize(found.data());
    }
    std::vector<std::uint32_t> local;
    if (!folder().marketing.recordsWithNewestNoteContaining(text, local) || found != local)
        state.SkipWithError("the local search finds other companies");
    state.counters["found"] = static_cast<double>(found.size());
    state.counters["server_ms"] = serverMilliseconds(t.member(), text);
    state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_NoteSearchTeam1M)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

// Stops the server and removes the scratch folder (after the benchmarks).
void removeNotesBench() {
    delete notesTeamInstance();
    notesTeamInstance() = nullptr;
    delete folderInstance();
    folderInstance() = nullptr;
}

}  // namespace zorvik

// The benchmarks, then the server stopped and the scratch folder removed.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zorvik::removeNotesBench();
    return 0;
}
