// The team store on a private PostgreSQL server over loopback TCP (scripts/test-postgres.sh):
// how soon a colleague's filing is seen by another member's program (NOTIFY, then the
// category pull), the same in a team of 20 members with the server's CPU, one filing's round
// trip (the server alone, and through the team store with its local copy; the same while the
// server is silent), 100,000
// companies filed at once (COPY), 在备注中查找 in 1,000,000 versions, and the counting of
// 营销统计 over 1,000,000 versions: the team's server beside the local journal on the same
// data, checked equal first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_statistics.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "loopback_proxy.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "postgres_server.h"
#include "team/pg_connection.h"
#include "team/team_init.h"
#include "team/team_schema.h"
#include "team/team_statistics.h"
#include "team/team_store.h"

namespace zorvik {
namespace {

// What the benchmarked commands show and write, recorded; never destroyed, as background
// threads (the column files, the advertisements) may still write at exit.
platform::RecordingMessageSink& benchMessages = *new platform::RecordingMessageSink;
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;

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
    // The local user data and marketing records of `folder` (the store never opened: the
    // members' local copy takes no notes) and the store in use over them.
    UserDataFile userData;
    MarketingStore marketing;
    ErrorSlot errors;
    CallbackStore callbacks;
    CustomerStoreSlot stores{userData, marketing, callbacks};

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
        userData.load(platform::currentDirectory(), benchMessages, errors);
    }
    ~BenchTeam() {
        stores.install(nullptr);
        platform::setCurrentDirectory(previous);
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string conninfo(const char* role) const { return server->tcpConninfo(role, passfile); }
    std::unique_ptr<team::TeamStore> store(const char* role) {
        auto s =
            std::make_unique<team::TeamStore>(conninfo(role), folder + "/user", identity, userData,
                                              marketing, callbacks, benchMessages, benchFields);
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
        UserData next = bench().userData.data();
        bench().userData.findCategory(category);  // the operation's own look-up
        for (CustomerCategory& c : next.categories)
            if (c.name == category) c.entries.push_back(loc);
        if (alice->commitCategories({CategoryChange::Kind::file, category, {loc}},
                                    std::move(next)) != 0)
            state.SkipWithError("filing failed");
    }
}
BENCHMARK(BM_FilingThroughTeamStore)->Unit(benchmark::kMillisecond)->Iterations(300);

// One filing through the team store while the server is silent (a relay in front of it takes
// every byte and forwards none), before the store has given the server up: what
// "记录归类(&T)" costs the window's thread then. The offline queue appended and synced, the
// wait for the server's answer (kAnswerWait, in vain), the local copy replaced and synced.
void BM_FilingWhileTheServerIsSilent(benchmark::State& state) {
    testing::LoopbackProxy relay(bench().server->port());
    const std::string userFolder = bench().folder + "/user-silent";
    std::filesystem::create_directories(userFolder);
    const std::string passfile = userFolder + "/pgpass";
    std::ofstream(passfile) << "127.0.0.1:*:team:alice:alice-pw\n";
    ::chmod(passfile.c_str(), 0600);
    auto alice = std::make_unique<team::TeamStore>(
        "host=127.0.0.1 port=" + std::to_string(relay.port()) +
            " dbname=team user=alice passfile=" + passfile,
        userFolder, bench().identity, bench().userData, bench().marketing, bench().callbacks,
        benchMessages, benchFields);
    if (!alice->start()) std::abort();
    relay.silence();
    const std::string category = platform::toGbk("黑名单");
    for (auto _ : state) {
        const RecordLocator loc{nextRecordNo(), 0, 0, 1};
        UserData next = bench().userData.data();
        for (CustomerCategory& c : next.categories)
            if (c.name == category) c.entries.push_back(loc);
        if (alice->commitCategories({CategoryChange::Kind::file, category, {loc}},
                                    std::move(next)) != 0)
            state.SkipWithError("filing failed");
    }
    alice.reset();  // what it queued stays in its own folder, never sent
    std::error_code ec;
    std::filesystem::remove_all(userFolder, ec);
}
// 40 filings take less than the statement deadline after which the server is given up.
BENCHMARK(BM_FilingWhileTheServerIsSilent)->Unit(benchmark::kMillisecond)->Iterations(40);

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
        UserData added = bench().userData.data();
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
        UserData next = bench().userData.data();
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
                const CustomerCategory* c = bench().userData.findCategory(category);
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

// 营销统计 over 1,000,000 versions: 200,000 companies, 60 days (so the last 30 hold 500,000
// versions) by 20 authors, 20,000 companies filed in the five categories. The same versions
// are written twice: as the local journal (user/10200.mmf and its index, in a folder of
// their own) and into a team database "stats" of the bench's server (COPY, then VACUUM
// ANALYZE, as a team's server stands after its nightly maintenance). Before any measuring
// the team's counts per day and status, its pie and its counts per person are checked
// against the journal's and the versions' own.
struct StatisticsData {
    static constexpr std::uint32_t kCompanies = 200000;
    static constexpr int kVersions = 1000000;
    static constexpr int kDays = 60;
    static constexpr int kAuthors = 20;

    std::string folder;
    ErrorSlot errors;
    UserDataFile userData;     // of `folder`
    MarketingStore marketing;  // of `folder`: the journal written for the run
    CallbackStore callbacks;   // of `folder`, never opened
    std::int64_t today = chinaToday();
    std::unique_ptr<team::TeamStore> store;
    std::string conninfo;
    std::vector<long long> perAuthor = std::vector<long long>(kAuthors);  // last 30 days
    bool ready = false;

    StatisticsData() {
        bench();  // the server first: making it moves into the bench's own folder
        std::string tmpl = "/var/tmp/zorvik-statistics-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        folder = tmpl;
        std::filesystem::create_directories(folder + "/user");
        if (!platform::setCurrentDirectory(folder)) return;
        ready = writeJournal() && prepareServer() && sameAsTheJournal();
    }
    ~StatisticsData() {
        store.reset();
        marketing.close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static std::string authorOf(std::uint32_t recordNo) {
        return "sales" + std::to_string(1 + recordNo % kAuthors);
    }

    // The journal, its index and the filed companies; `copy` gets the same versions as COPY
    // rows of marketing_versions (a version's time is its entry's, UTC+8).
    std::string copy;
    bool writeJournal() {
        std::vector<std::int32_t> newestOffset(kCompanies, -1), newestLength(kCompanies, 0);
        std::mt19937 random(42);
        const int fd =
            ::open((folder + "/user/10200.mmf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        std::string block;
        std::int64_t offset = 0;
        char id[40];
        for (int i = 0; i < kVersions; ++i) {
            const std::uint32_t company = random() % kCompanies;
            // Versions move forward through the days, and through the hours of each day, so
            // a company's newest is the same by journal order and by time.
            const std::int64_t day = today - (kDays - 1) + std::int64_t{i} * kDays / kVersions;
            const std::int64_t intoDay = std::int64_t{i} * kDays % kVersions;
            const int second = static_cast<int>(intoDay * 9 * 3600 / kVersions);
            const std::string note(30 + random() % 61, static_cast<char>('a' + i % 26));
            MarketingEntryHeader h{};
            h.prevOffset = newestOffset[company];
            h.prevLength = newestLength[company];
            h.recordNo = kFirstRecordNo + company;
            h.entryOffset = static_cast<std::int32_t>(offset);
            h.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + note.size());
            h.status = static_cast<std::int32_t>(random() % 9);
            int y, m, d;
            civilDateOf(day, y, m, d);
            h.year = static_cast<std::int16_t>(y);
            h.month = static_cast<std::uint8_t>(m);
            h.day = static_cast<std::uint8_t>(d);
            h.hour = static_cast<std::uint8_t>(9 + second / 3600);
            h.minute = static_cast<std::uint8_t>(second / 60 % 60);
            h.second = static_cast<std::uint8_t>(second % 60);
            block.append(reinterpret_cast<const char*>(&h), sizeof h);
            block += note;
            newestOffset[company] = h.entryOffset;
            newestLength[company] = h.entryLength;
            offset += h.entryLength;
            if (day > today - 30) ++perAuthor[h.recordNo % kAuthors];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", i);
            char when[40];
            std::snprintf(when, sizeof when, "%s %02d:%02d:%02d+08", isoDate(day).c_str(), h.hour,
                          h.minute, h.second);
            copy += std::string(id) + '\t' + std::to_string(h.recordNo) + '\t' +
                    std::to_string(h.status) + "\t\\\\x6e\t" + when + '\t' + authorOf(h.recordNo) +
                    '\n';
            if (block.size() > (7 << 20) || i == kVersions - 1) {
                xorBytes(block.data(), block.size(), platform::settings().fileKey);
                if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                    return false;
                block.clear();
            }
        }
        ::close(fd);
        std::string index(std::size_t{kCompanies} * 8, '\0');
        for (std::uint32_t c = 0; c < kCompanies; ++c) {
            std::memcpy(&index[c * 8], &newestOffset[c], 4);
            std::memcpy(&index[c * 8 + 4], &newestLength[c], 4);
        }
        std::ofstream(folder + "/user/10200.mif", std::ios::binary) << index;
        if (marketing.open(platform::currentDirectory(), kCompanies) != 0 ||
            userData.load(platform::currentDirectory(), benchMessages, errors) != 0)
            return false;
        UserData filed = userData.data();
        for (std::uint32_t c = 0; c < 20000; ++c)
            filed.categories[c % filed.categories.size()].entries.push_back(
                RecordLocator{kFirstRecordNo + c * 7, 0, 0, 1});
        return userData.commit(std::move(filed)) == 0;
    }

    bool prepareServer() {
        const testing::PostgresServer& server = *bench().server;
        std::string report;
        if (!server.admin("CREATE DATABASE stats TEMPLATE template0 LC_CTYPE 'C.UTF-8'") ||
            team::initTeamDatabase(server.socketConninfo("zorvik_admin", "stats"), "", report) != 0)
            return false;
        DatabaseIdentity id;
        id.recordCount = kCompanies;
        id.name = "bench";
        id.contentSample = 1;
        team::PgConnection admin;
        if (!admin.connect(server.socketConninfo("zorvik_admin", "stats")) ||
            !admin
                 .exec("INSERT INTO company_database (record_total, database_name, "
                       "content_identity) VALUES ($1, '\\x62656e6368', $2)",
                       {PgParam::text(std::to_string(kCompanies)),
                        PgParam::text(contentIdentityText(id))})
                 .ok() ||
            !admin.copyIn("COPY marketing_versions (change_id, record_no, status, note, "
                          "changed_at, author) FROM STDIN",
                          copy))
            return false;
        copy = {};
        std::string rows;
        const std::vector<CustomerCategory>& categories = userData.data().categories;
        for (std::size_t c = 0; c < categories.size(); ++c)
            for (const RecordLocator& e : categories[c].entries)
                rows += std::to_string(c + 1) + '\t' + std::to_string(e.recordNo) + "\t0\t0\t1\n";
        if (!admin.copyIn("COPY category_entries (category_id, record_no, file_offset, file_no, "
                          "live_flag) FROM STDIN",
                          rows) ||
            !admin.exec("VACUUM ANALYZE").ok())
            return false;
        const std::string pass = folder + "/pgpass";
        std::ofstream(pass) << "127.0.0.1:" << server.port() << ":stats:alice:alice-pw\n";
        ::chmod(pass.c_str(), 0600);
        conninfo = server.tcpConninfo("alice", pass, "stats");
        store = std::make_unique<team::TeamStore>(conninfo, folder + "/user", id, userData,
                                                  marketing, callbacks, benchMessages, benchFields);
        return store->start();
    }

    bool sameAsTheJournal() {
        MarketingStatistics alone, together;
        if (computeMarketingStatistics(marketing, userData.data(), today - 29, today, alone) != 0 ||
            store->countMarketing(today - 29, today, together) != 0)
            return false;
        bool same = alone.callsPerDay == together.callsPerDay &&
                    alone.categories.size() == together.categories.size() &&
                    together.people.size() == kAuthors;
        for (std::size_t c = 0; same && c < alone.categories.size(); ++c)
            same = alone.categories[c].companies == together.categories[c].companies;
        for (int a = 0; same && a < kAuthors; ++a) {
            long long calls = 0;
            const int p = together.personIndex(authorOf(static_cast<std::uint32_t>(a)));
            for (const int n : together.callsOfPerson(p)) calls += n;
            same = p >= 0 && calls == perAuthor[static_cast<std::size_t>(a)];
        }
        if (!same) std::fprintf(stderr, "team_bench: the team counts otherwise than the journal\n");
        return same;
    }
};

StatisticsData*& statisticsInstance() {
    static StatisticsData* s = nullptr;
    return s;
}

StatisticsData& statisticsData() {
    if (statisticsInstance() == nullptr) statisticsInstance() = new StatisticsData;
    return *statisticsInstance();
}

// What opening 营销统计 counts: the last 30 days and the filed companies' statuses, from the
// local journal (0) or on the team's server through the team store (1).
void BM_StatisticsOpenCount(benchmark::State& state) {
    StatisticsData& data = statisticsData();
    if (!data.ready) {
        state.SkipWithError("no data");
        return;
    }
    const bool team = state.range(0) == 1;
    std::int64_t calls = 0;
    for (auto _ : state) {
        MarketingStatistics s;
        const int result = team ? data.store->countMarketing(data.today - 29, data.today, s)
                                : computeMarketingStatistics(data.marketing, data.userData.data(),
                                                             data.today - 29, data.today, s);
        if (result != 0) {
            state.SkipWithError("counting failed");
            return;
        }
        calls = 0;
        for (int d = 0; d < s.dayCount; ++d) calls += s.callsOfDay(d);
    }
    state.counters["versions"] = StatisticsData::kVersions;
    state.counters["calls_in_range"] = static_cast<double>(calls);
    state.SetLabel(team ? "team" : "local");
}
BENCHMARK(BM_StatisticsOpenCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

// The server's part of it, on a connection of its own: the counts of the 30 days from the
// table of counts (0); the same counts grouped from the versions over their time index, as
// the team was counted before the table (1); the filed companies' newest statuses from the
// table of newest versions (2) and, as before it, from the versions (3).
void BM_StatisticsServerQuery(benchmark::State& state) {
    StatisticsData& data = statisticsData();
    team::PgConnection conn;
    if (!data.ready || !conn.connect(data.conninfo)) {
        state.SkipWithError("no data");
        return;
    }
    const std::string first = std::to_string(team::chinaDayStart(data.today - 29));
    const std::string end = std::to_string(team::chinaDayStart(data.today + 1));
    std::string filed = "{";
    for (const CustomerCategory& c : data.userData.data().categories)
        for (const RecordLocator& e : c.entries)
            filed += (filed.size() > 1 ? "," : "") + std::to_string(e.recordNo);
    filed += "}";
    const char* const labels[] = {"day counts", "versions by time", "filed statuses",
                                  "filed statuses from versions"};
    int rows = 0;
    for (auto _ : state) {
        team::PgResult r;
        switch (state.range(0)) {
            case 0:
                r = conn.exec(
                    "SELECT author, day, status, versions FROM marketing_day_counts WHERE day "
                    "BETWEEN $1::integer AND $2::integer",
                    {PgParam::text(std::to_string(data.today - 29)),
                     PgParam::text(std::to_string(data.today))});
                break;
            case 1:
                r = conn.exec(
                    "SELECT author, (extract(epoch FROM day)::bigint + 28800) / 86400, status, n "
                    "FROM (SELECT author, date_bin('1 day', changed_at, timestamptz "
                    "'1970-01-01 00:00:00+08') AS day, status, count(*) AS n FROM "
                    "marketing_versions WHERE changed_at >= to_timestamp($1::bigint) AND "
                    "changed_at < to_timestamp($2::bigint) GROUP BY 1, 2, 3) AS days",
                    {PgParam::text(first), PgParam::text(end)});
                break;
            case 2:
                r = conn.exec(
                    "SELECT record_no, status, author FROM marketing_newest WHERE record_no = "
                    "ANY ($1::bigint[])",
                    {PgParam::text(filed)});
                break;
            default:
                r = conn.exec(
                    "SELECT DISTINCT ON (record_no) record_no, status, author FROM "
                    "marketing_versions WHERE record_no = ANY ($1::bigint[]) ORDER BY record_no, "
                    "changed_at DESC, id DESC",
                    {PgParam::text(filed)});
                break;
        }
        if (!r.ok()) {
            state.SkipWithError("query failed");
            return;
        }
        rows = r.rows();
    }
    state.counters["rows"] = rows;
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_StatisticsServerQuery)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2);

// A regroup of the counted statistics (by week, by month, each person's by day, back by
// day), from the local count (0, one person) or the team's (1, 20 people): nothing is
// counted again.
void BM_StatisticsRegroup(benchmark::State& state) {
    StatisticsData& data = statisticsData();
    MarketingStatistics s;
    const bool team = state.range(0) == 1;
    if (!data.ready || (team ? data.store->countMarketing(data.today - 29, data.today, s)
                             : computeMarketingStatistics(data.marketing, data.userData.data(),
                                                          data.today - 29, data.today, s)) != 0) {
        state.SkipWithError("no data");
        return;
    }
    int step = 0;
    std::size_t periods = 0;
    for (auto _ : state) {
        switch (step++ % 4) {
            case 0:
                periods = groupCalls(s, Grouping::week).periods.size();
                break;
            case 1:
                periods = groupCalls(s, Grouping::month).periods.size();
                break;
            case 2:
                for (int p = 0; p < static_cast<int>(s.people.size()); ++p)
                    periods += groupCalls(s, Grouping::day, p).periods.size();
                break;
            default:
                periods = groupCalls(s, Grouping::day).periods.size();
                break;
        }
        benchmark::DoNotOptimize(periods);
    }
    state.counters["people"] = static_cast<double>(s.people.size());
    state.SetLabel(team ? "team" : "local");
}
BENCHMARK(BM_StatisticsRegroup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The upgrade of a team of 1,000,000 versions (200,000 companies, 20 authors, the last 29
// days) from schema version 5: team-init applying version 6, which fills the table of counts
// and the newest versions from the versions stored.
void BM_StatisticsUpgradeOf1MVersions(benchmark::State& state) {
    const testing::PostgresServer& server = *bench().server;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "upgrade" + std::to_string(round++);
        std::string script =
            "CREATE TABLE zorvik_schema_versions (version integer PRIMARY KEY, applied_at "
            "timestamptz NOT NULL DEFAULT now(), applied_by text NOT NULL DEFAULT "
            "current_user);\n";
        for (const team::Migration& m : team::teamMigrations())
            if (m.version < 6)
                script += std::string(m.sql) +
                          ";\nINSERT INTO zorvik_schema_versions (version) VALUES (" +
                          std::to_string(m.version) + ");\n";
        script +=
            "INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at, "
            "author) SELECT gen_random_uuid(), 11000001 + g % 200000, g % 9, '\\x6e', now() - "
            "g * interval '2.5 seconds', 'sales' || (1 + g % 20) FROM generate_series(1, "
            "1000000) g";
        if (!server.admin("CREATE DATABASE " + name + " TEMPLATE template0") ||
            !server.admin(script, name) || !server.admin("VACUUM ANALYZE", name)) {
            state.SkipWithError("the version 5 team was not made");
            return;
        }
        state.ResumeTiming();
        std::string report;
        if (team::initTeamDatabase(server.socketConninfo("zorvik_admin", name), "", report) != 0)
            state.SkipWithError("the upgrade failed");
        state.PauseTiming();
        server.admin("DROP DATABASE " + name);
        state.ResumeTiming();
    }
    state.counters["versions"] = 1000000;
}
BENCHMARK(BM_StatisticsUpgradeOf1MVersions)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Stops the server and removes the scratch folders (after the benchmarks).
void stopTeamBench() {
    delete statisticsInstance();
    statisticsInstance() = nullptr;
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
