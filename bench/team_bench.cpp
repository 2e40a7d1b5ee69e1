// The team store on a private PostgreSQL server over loopback TCP (scripts/test-postgres.sh):
// how soon a colleague's filing is seen by another member's program (NOTIFY, then the
// category pull), the same in a team of 20 members with the server's CPU, one filing's round
// trip (the server alone, and through the team store with its local copy), and 100,000
// companies filed at once (COPY).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crm/customer_store.h"
#include "crm/user_data.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "postgres_server.h"
#include "team/pg_connection.h"
#include "team/team_store.h"

namespace zorvik {
namespace {

using team::PgParam;

// A company database of a million records named "bench" (no files: only its identity).
DatabaseIdentity benchIdentity() {
    DatabaseIdentity id;
    id.recordCount = 1000000;
    id.name = "bench";
    id.contentSample = 1;
    return id;
}

// One server, team database and local user folder for the whole run.
struct BenchTeam {
    std::unique_ptr<testing::PostgresServer> server;
    std::string folder, passfile, previous;
    DatabaseIdentity identity = benchIdentity();

    BenchTeam() {
        server = std::make_unique<testing::PostgresServer>();
        if (!server->started() || !testing::prepareTeamDatabase(*server, "")) std::abort();
        if (!server->admin("INSERT INTO company_database (record_total, database_name, "
                           "content_identity) VALUES (1000000, '\\x62656e6368', '" +
                               contentIdentityText(identity) + "')",
                           "team"))
            std::abort();
        previous = platform::currentDirectory();
        std::string tmpl = "/var/tmp/zorvik-team-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        folder = tmpl;
        platform::setCurrentDirectory(folder);
        std::filesystem::create_directories("user");
        passfile = folder + "/pgpass";
        std::ofstream(passfile) << "127.0.0.1:" << server->port() << ":team:alice:alice-pw\n"
                                << "127.0.0.1:" << server->port() << ":team:bob:bob-pw\n";
        ::chmod(passfile.c_str(), 0600);
        resetUserDataForTest();
        loadUserData(platform::currentDirectory());
    }
    ~BenchTeam() {
        installCustomerStore(nullptr);
        platform::setCurrentDirectory(previous);
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string conninfo(const char* role) const { return server->tcpConninfo(role, passfile); }
    std::unique_ptr<team::TeamStore> store(const char* role) const {
        auto s = std::make_unique<team::TeamStore>(conninfo(role), folder + "/user", identity);
        if (!s->start()) std::abort();
        return s;
    }
};

BenchTeam*& benchInstance() {
    static BenchTeam* b = nullptr;
    return b;
}

BenchTeam& bench() {
    if (benchInstance() == nullptr) benchInstance() = new BenchTeam;
    return *benchInstance();
}

std::uint32_t nextRecordNo() {
    static std::uint32_t n = 11000001;
    return n++;
}

// From a colleague's filing (sent and committed) until this member's program has taken it in.
void BM_ColleagueFilingSeen(benchmark::State& state) {
    auto alice = bench().store("alice");
    team::PgConnection bob;
    if (!bob.connect(bench().conninfo("bob"))) std::abort();
    const std::string category = platform::toGbk("普通客户");
    while (alice->poll()) {
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const team::PgResult r = bob.exec(
            "SELECT apply_category_change(gen_random_uuid(), 'file', $1, ARRAY[$2::bigint], "
            "ARRAY[0::bigint], "
            "ARRAY[0], ARRAY[1])",
            {PgParam::bytes(category), PgParam::text(std::to_string(nextRecordNo()))});
        if (!r.ok()) state.SkipWithError("colleague's filing failed");
        while (!alice->poll()) {
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ColleagueFilingSeen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// One filing as the server sees it: the apply function over loopback TCP.
void BM_FilingServerRoundTrip(benchmark::State& state) {
    team::PgConnection alice;
    if (!alice.connect(bench().conninfo("alice"))) std::abort();
    const std::string category = platform::toGbk("潜在客户");
    for (auto _ : state) {
        const team::PgResult r = alice.exec(
            "SELECT apply_category_change(gen_random_uuid(), 'file', $1, ARRAY[$2::bigint], "
            "ARRAY[0::bigint], "
            "ARRAY[0], ARRAY[1])",
            {PgParam::bytes(category), PgParam::text(std::to_string(nextRecordNo()))});
        if (!r.ok() || r.text(0, 0) != "done") state.SkipWithError("filing failed");
    }
}
BENCHMARK(BM_FilingServerRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1000);

// One filing through the team store, as "记录归类(&T)" makes it: the server's round trip,
// then the local copy (user.dat.bak and user.dat replaced and synced).
void BM_FilingThroughTeamStore(benchmark::State& state) {
    auto alice = bench().store("alice");
    const std::string category = platform::toGbk("黑名单");
    for (auto _ : state) {
        const RecordLocator loc{nextRecordNo(), 0, 0, 1};
        UserData next = userData();
        findCategory(category);  // the operation's own look-up
        for (CustomerCategory& c : next.categories)
            if (c.name == category) c.entries.push_back(loc);
        if (alice->commitCategories({CategoryChange::Kind::file, category, {loc}},
                                    std::move(next)) != 0)
            state.SkipWithError("filing failed");
    }
}
BENCHMARK(BM_FilingThroughTeamStore)->Unit(benchmark::kMillisecond)->Iterations(300);

// 100,000 companies filed into a new category at once ("全部搜索结果"): COPY into the
// server, applied in one transaction, and the local copy written.
void BM_File100000AtOnce(benchmark::State& state) {
    constexpr int kCompanies = 100000;
    auto alice = bench().store("alice");
    alice->setAnswerWait(std::chrono::seconds(60));  // the server's part is what is measured
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string category = "bulk" + std::to_string(round++);
        UserData added = userData();
        added.categories.push_back(CustomerCategory{category, {}});
        if (alice->commitCategories({CategoryChange::Kind::addCategory, category, {}},
                                    std::move(added)) != 0)
            state.SkipWithError("adding the category failed");
        std::vector<RecordLocator> locs;
        locs.reserve(kCompanies);
        for (int i = 0; i < kCompanies; ++i)
            locs.push_back(RecordLocator{11000001u + static_cast<std::uint32_t>(i),
                                         static_cast<std::uint32_t>(i) * 6176u,
                                         static_cast<std::int16_t>(i / 100000), 1});
        UserData next = userData();
        next.categories.back().entries = locs;
        state.ResumeTiming();
        if (alice->commitCategories({CategoryChange::Kind::file, category, std::move(locs)},
                                    std::move(next)) != 0)
            state.SkipWithError("filing failed");
    }
    state.counters["companies"] = kCompanies;
}
BENCHMARK(BM_File100000AtOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

// The server's processes' CPU time so far (user + system, seconds): the postmaster named in
// its pid file and every process whose parent it is.
double serverCpuSeconds(const testing::PostgresServer& server) {
    std::ifstream pidFile(server.folder() + "/data/postmaster.pid");
    long postmaster = 0;
    pidFile >> postmaster;
    double ticks = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (std::stol(name) != postmaster && ppid != postmaster) continue;
        std::string skip;
        for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        ticks += utime + stime;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A simulated member's program: one connection that listens and, on every colleague's
// notification, reads what changed as the store does (the categories with their companies, or
// the newest versions of the companies it shows); the member's own changes go over the same
// connection. Runs on its own thread until destroyed.
class SimulatedMember {
  public:
    explicit SimulatedMember(const std::string& conninfo) {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0 || !conn_.connect(conninfo) || !conn_.exec("LISTEN zorvik_team").ok())
            std::abort();
        thread_ = std::thread([this] { run(); });
    }
    ~SimulatedMember() {
        stop_ = true;
        signal();
        thread_.join();
        ::close(wake_);
    }
    // Runs `change` on the member's connection and waits for it. True when it succeeded.
    bool change(std::function<bool(team::PgConnection&)> change) {
        std::unique_lock<std::mutex> hold(lock_);
        job_ = std::move(change);
        done_ = false;
        signal();
        cv_.wait(hold, [this] { return done_; });
        return ok_;
    }

  private:
    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    void run() {
        while (!stop_) {
            pollfd fds[2] = {{PQsocket(conn_.raw()), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, 1000) <= 0) continue;
            std::uint64_t drained;
            while (::read(wake_, &drained, sizeof drained) > 0) {
            }
            std::function<bool(team::PgConnection&)> job;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                job.swap(job_);
            }
            if (job) {
                const bool ok = job(conn_);
                const std::lock_guard<std::mutex> hold(lock_);
                ok_ = ok;
                done_ = true;
                cv_.notify_all();
            }
            if (PQconsumeInput(conn_.raw()) == 0) return;
            bool categories = false, notes = false;
            const int self = PQbackendPID(conn_.raw());
            while (PGnotify* n = PQnotifies(conn_.raw())) {
                if (n->be_pid != self)
                    (std::string(n->extra) == "marketing_versions" ? notes : categories) = true;
                PQfreemem(n);
            }
            if (categories)
                conn_.exec(
                    "SELECT c.name, e.record_no, e.file_offset, e.file_no, e.live_flag FROM "
                    "categories c LEFT JOIN category_entries e ON e.category_id = c.id ORDER BY "
                    "c.id, e.seq");
            if (notes)
                conn_.exec(
                    "SELECT record_no, max(id) FROM marketing_versions WHERE record_no = ANY "
                    "('{11000001,11000002,11000003,11000004,11000005}'::bigint[]) GROUP BY "
                    "record_no");
        }
    }
    team::PgConnection conn_;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable cv_;
    std::function<bool(team::PgConnection&)> job_;
    bool done_ = false, ok_ = false;
    std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// A team of 20: this member's program (a team store) and 19 simulated members, each listening
// and reading what changed on every notification. The 19 take turns: each change (a filing or
// a note, alternately) is timed from before its statement until this member's store has taken
// it in ("seen": the company in the local copy's category, or the company reported as changed).
// Counters: median and p99 of "seen" in milliseconds per kind, and the server's CPU use while
// the team worked (percent of one core).
void BM_TwentyMembersSeen(benchmark::State& state) {
    constexpr int kColleagues = 19;
    auto alice = bench().store("alice");
    const std::string category = platform::toGbk("重要客户");
    std::vector<std::unique_ptr<SimulatedMember>> team;
    for (int i = 0; i < kColleagues; ++i)
        team.push_back(std::make_unique<SimulatedMember>(bench().conninfo("bob")));
    // The companies whose notes this member shows (so a colleague's note is news).
    MarketingRecord shown;
    for (std::uint32_t no = 11000001; no <= 11000005; ++no) alice->loadMarketingRecord(no, shown);
    while (alice->poll()) {
    }
    alice->takeChangedRecords();
    std::vector<double> filings, notes;
    const double cpuBefore = serverCpuSeconds(*bench().server);
    const auto began = std::chrono::steady_clock::now();
    int turn = 0;
    for (auto _ : state) {
        SimulatedMember& colleague = *team[static_cast<std::size_t>(turn % kColleagues)];
        const bool filing = turn % 2 == 0;
        ++turn;
        const std::uint32_t recordNo = filing ? nextRecordNo() : 11000001 + turn % 5;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = colleague.change([&](team::PgConnection& c) {
            return (filing
                        ? c.exec(
                              "SELECT apply_category_change(gen_random_uuid(), 'file', $1, "
                              "ARRAY[$2::bigint], ARRAY[0::bigint], ARRAY[0], ARRAY[1])",
                              {PgParam::bytes(category), PgParam::text(std::to_string(recordNo))})
                        : c.exec("SELECT save_marketing_version(gen_random_uuid(), $1, 2, $2, "
                                 "now(), 0)",
                                 {PgParam::text(std::to_string(recordNo)), PgParam::bytes("note")}))
                .ok();
        });
        if (!ok) state.SkipWithError("a colleague's change failed");
        for (bool seen = false; !seen;) {
            alice->poll();
            if (filing) {
                const CustomerCategory* c = findCategory(category);
                seen =
                    c != nullptr && !c->entries.empty() && c->entries.back().recordNo == recordNo;
            } else {
                for (const std::uint32_t no : alice->takeChangedRecords())
                    if (no == recordNo) seen = true;
            }
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        (filing ? filings : notes).push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // Seen again next time only when the store shows the company with this version.
        if (!filing) alice->loadMarketingRecord(recordNo, shown);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["filing_median_ms"] = percentile(filings, 0.5);
    state.counters["filing_p99_ms"] = percentile(filings, 0.99);
    state.counters["note_median_ms"] = percentile(notes, 0.5);
    state.counters["note_p99_ms"] = percentile(notes, 0.99);
    state.counters["server_cpu_pct"] =
        100.0 * (serverCpuSeconds(*bench().server) - cpuBefore) / wall;
    state.counters["members"] = kColleagues + 1;
}
BENCHMARK(BM_TwentyMembersSeen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

// Last: it leaves a million versions in the team database.
// 在备注中查找 with a team of 1,000,000 versions (900,000 companies, a tenth with an older
// version too), as a member asks through the store: the server's trigram index on the
// newest notes, each note found checked again by the program.
void BM_NoteSearchIn1MVersions(benchmark::State& state) {
    static bool loaded = false;
    if (!loaded) {
        const char* phrases =
            "ARRAY['已联系','下周一再打','老板不在','价格太贵','已发报价单','需要样品','不需要',"
            "'号码错误','客户说考虑一下','月底前回复','关机','无人接听','约了面谈','发了邮件',"
            "'对产品有兴趣']";
        const std::string pick = std::string("(") + phrases + ")[1 + floor(random() * 15)::int]";
        if (!bench().server->admin(
                "SELECT setseed(0.25); INSERT INTO marketing_versions (change_id, record_no, "
                "status, note, changed_at, author) SELECT gen_random_uuid(), 11000001 + g % "
                "900000, 1, convert_to((g % 28 + 1) || '日:' || " +
                    pick + " || " + pick +
                    " || CASE WHEN g % 1000 = 0 THEN '要求开增值税发票' ELSE '' END, 'GBK'), "
                    "clock_timestamp(), 'alice' FROM generate_series(1, 1000000) g; "
                    "ANALYZE newest_notes;",
                "team"))
            std::abort();
        loaded = true;
    }
    auto alice = bench().store("alice");
    const char* const texts[] = {"价格太贵", "约了面谈", "增值税发票"};
    const std::string text = platform::toGbk(texts[state.range(0)]);
    std::size_t found = 0;
    for (auto _ : state) {
        bool ok = false;
        found = alice->findNewestNotesContaining(text, ok).size();
        if (!ok) state.SkipWithError("not searched");
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetLabel(texts[state.range(0)]);
}
BENCHMARK(BM_NoteSearchIn1MVersions)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

// Stops the server and removes the scratch folder (after the benchmarks).
void stopTeamBench() {
    delete benchInstance();
    benchInstance() = nullptr;
}

}  // namespace zorvik

// The benchmarks, then the server stopped and its folder removed.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zorvik::stopTeamBench();
    return 0;
}
