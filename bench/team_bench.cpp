// The team store on a private PostgreSQL server over loopback TCP (scripts/test-postgres.sh):
// how soon a colleague's filing is seen by another member's program (NOTIFY, then the
// category pull), one filing's round trip (the server alone, and through the team store with
// its local copy), and 100,000 companies filed at once (COPY).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
        loadUserData();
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
