// The program side by side with two peers on the same data, in the same run, with the
// same results checked (a benchmark whose counts differ from ours ends in an error):
//   SQLite (Debian's python3 sqlite3 module, scripts/sqlite_peer.py): the companies'
//     searched fields and the region and industry memberships, with covering indexes on
//     the searched keys; the same queries, timed inside one Python process;
//   grep -F -c over the same field bytes, one line per company (the fields of a company
//     joined by NUL bytes, and any newline byte inside a field made a NUL, which no
//     keyword holds), its output to a pipe that this program reads.
// Queries on ZORVIK_BENCH_DB: the quick search of 广东 and a major with its first page; the
// keyword search within 广东 in every range (one thread and the scan's threads); the
// number lookup of seven digits over the whole database. The peers' files are made once
// into ZORVIK_BENCH_DB + ".peers" and kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_queries.h"
#include "bench_workspace.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/industry_catalogue.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/number_lookup.h"
#include "search/phone_number.h"
#include "search/quick_search.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// The benchmarks' database state, opened once by the first benchmark that needs it.
DatabaseState& benchDb() {
    static DatabaseState* state =
        new DatabaseState;  // never destroyed: the column work may outlive main
    return *state;
}

// What the benchmarked commands show and write, recorded; never destroyed, as background
// threads (the column files, the advertisements) may still write at exit.
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;

namespace fs = std::filesystem;
using platform::toGbk;

std::string peerDir;
std::string script;
std::vector<RecordLocator> province;  // the locators of 广东, in index order
std::string keywords[kSearchRangeCount];
// The in-turn sequence: two keywords per range, searched so that each search is in another
// range than the one before (range k % 6, the first keyword for k < 6, the second after).
constexpr int kTurns = 2 * kSearchRangeCount;
constexpr int kRounds = 5;
std::string turnKeywords[kTurns];
int turnRange(int k) { return k % kSearchRangeCount; }
std::string digits;

using bench::columnFiles;
using bench::searchIndex;
using bench::searchProgress;
using bench::workspace;

bool ready(benchmark::State& state) {
    static const int status = [] {
        const char* dir = std::getenv("ZORVIK_BENCH_DB");
        if (dir == nullptr) return -1;
        peerDir = fs::absolute(dir).string() + ".peers";
        const char* s = std::getenv("ZORVIK_SQLITE_PEER");
        script = fs::absolute(s ? s : "scripts/sqlite_peer.py").string();
        if (!platform::setCurrentDirectory(dir)) return -2;
        Workspace& w = workspace();
        if (w.database().openDatabase(w.folder(), w.errors()) != 1 ||
            w.searchIndex().load(w.folder(), w.errors()) != 0)
            return -2;
        w.columns().start(w.database(), w.searchProgress(), w.folder(), benchFields);
        w.columns().wait();
        return w.columns().current() ? 0 : -3;
    }();
    if (status == -1) state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
    if (status == -2) state.SkipWithError("the database or its index cannot be loaded");
    if (status == -3)
        state.SkipWithError("the database has no column files (zorvik-build columns DIR)");
    return status == 0;
}

std::string hex(const std::string& bytes) {
    static const char* digitsOf = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digitsOf[c >> 4]);
        out.push_back(digitsOf[c & 15]);
    }
    return out;
}

const std::string& provinceKey() {
    static const std::string key = toGbk("广东");
    return key;
}

// The fields the peers hold, in the export's order (scripts/sqlite_peer.py FIELDS).
const SearchRangeField kExportFields[14] = {
    {176, 96}, {5016, 96}, {536, 128}, {1440, 128}, {1184, 256}, {428, 12}, {440, 12},
    {452, 12}, {356, 24},  {380, 24},  {404, 24},   {464, 24},   {488, 24}, {512, 24},
};

void putU16(std::ofstream& out, std::size_t v) {
    const std::uint16_t x = static_cast<std::uint16_t>(v);
    out.write(reinterpret_cast<const char*>(&x), 2);
}
void putU32(std::ofstream& out, std::size_t v) {
    const std::uint32_t x = static_cast<std::uint32_t>(v);
    out.write(reinterpret_cast<const char*>(&x), 4);
}

std::string fieldOf(const CompanyRecord& rec, const SearchRangeField& f) {
    return fieldText(reinterpret_cast<const char*>(&rec) + f.offset,
                     static_cast<std::size_t>(f.width));
}

// The normal forms of the nine number fields joined by commas, as the peers hold them.
std::string digitsLine(const CompanyRecord& rec) {
    std::string out;
    for (int f = 5; f < 14; ++f) {
        if (f > 5) out.push_back(',');
        out += phoneNumberNormalForm(fieldOf(rec, kExportFields[f]));
    }
    return out;
}

void exportMembers(std::ofstream& out, const KeyTable& table, const std::string& blocks) {
    putU32(out, static_cast<std::size_t>(table.count));
    const ColumnSet& cols = *columnFiles().current();
    for (int i = 0; i < table.count; ++i) {
        const IndexKeyEntry* e = table.entry(i);
        const std::string key = fieldText(e->key, sizeof e->key);
        putU16(out, key.size());
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        std::vector<std::uint32_t> ords;
        if (e->blockSize > 40) {
            RecordLocator* block = searchIndex().readIndexBlock(blocks, *e);
            const int n = static_cast<int>((e->blockSize - 40) / 12);
            for (int k = 0; block && k < n; ++k) {
                const std::int64_t o = cols.ordinalOf(block[k]);
                if (o >= 0) ords.push_back(static_cast<std::uint32_t>(o));
            }
            freeLocatorList(block);
        }
        putU32(out, ords.size());
        out.write(reinterpret_cast<const char*>(ords.data()),
                  static_cast<std::streamsize>(4 * ords.size()));
    }
}

int runProgram(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char lcAll[] = "LC_ALL=C";
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {lcAll, path, nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    ssize_t got;
    while (rc == 0 && (got = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The peers' files, made once: the export and the SQLite file, the grep lines files.
bool preparePeers(std::string& error) {
    fs::create_directories(peerDir);
    DatabaseState& db = benchDb();
    const int total = db.wholeDatabaseCount();
    const RecordLocator* all = db.wholeDatabaseLocators();
    const std::string sqlite = peerDir + "/peer.sqlite";
    CompanyRecord rec;
    if (!fs::exists(sqlite)) {
        const std::string exportPath = peerDir + "/export.bin";
        {
            std::ofstream out(exportPath, std::ios::binary);
            out.write("ZPEER1\n", 7);
            putU32(out, static_cast<std::size_t>(total));
            for (int i = 0; i < total; ++i) {
                if (db.readRecord(&rec, all[i]) != 0)
                    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
                putU32(out, all[i].recordNo);
                for (const SearchRangeField& f : kExportFields) {
                    const std::string t = fieldOf(rec, f);
                    putU16(out, t.size());
                    out.write(t.data(), static_cast<std::streamsize>(t.size()));
                }
                const std::string d = digitsLine(rec);
                putU16(out, d.size());
                out.write(d.data(), static_cast<std::streamsize>(d.size()));
            }
            const SearchIndex& index = searchIndex();
            exportMembers(out, index.regionKeyTable(), index.regionBlockPath());
            exportMembers(out, index.industryKeyTable(), index.industryBlockPath());
            if (!out) {
                error = "cannot write " + exportPath;
                return false;
            }
        }
        if (runProgram({"/usr/bin/python3", script, "build", exportPath, sqlite}, nullptr) != 0) {
            error = "the SQLite peer could not be built (python3 " + script + ")";
            return false;
        }
        fs::remove(exportPath);
    }
    // grep's lines: the province's companies, in index order, one file per range; and the
    // whole database's number digits.
    for (int r = 0; r < kSearchRangeCount; ++r) {
        const std::string path = peerDir + "/province-range" + std::to_string(r) + ".lines";
        if (fs::exists(path)) continue;
        std::ofstream out(path + ".part", std::ios::binary);
        const SearchRange* range = searchRange(r);
        for (const RecordLocator& loc : province) {
            std::string line;
            if (db.readRecord(&rec, loc) == 0)
                for (int f = 0; f < range->fieldCount; ++f) {
                    if (f > 0) line.push_back('\0');
                    line += fieldText(reinterpret_cast<const char*>(&rec) + range->fields[f].offset,
                                      static_cast<std::size_t>(range->fields[f].width));
                }
            for (char& c : line)
                if (c == '\n') c = '\0';
            line.push_back('\n');
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        out.close();
        fs::rename(path + ".part", path);
    }
    const std::string numbers = peerDir + "/numbers.lines";
    if (!fs::exists(numbers)) {
        std::ofstream out(numbers + ".part", std::ios::binary);
        for (int i = 0; i < total; ++i) {
            if (db.readRecord(&rec, all[i]) != 0)
                std::memset(static_cast<void*>(&rec), 0, sizeof rec);
            out << digitsLine(rec) << '\n';
        }
        out.close();
        fs::rename(numbers + ".part", numbers);
    }
    return true;
}

using bench::sevenDigitsFromTheMiddle;

// The queries, chosen from the data so that they find something.
bool chooseQueries(std::string& error) {
    if (quickSearch(benchDb(), searchIndex(), searchProgress(), provinceKey(), toGbk("所有城市"),
                    toGbk("所有行业大类"), toGbk("所有行业小类"), benchFields) <= 0) {
        error = "广东 has no companies";
        return false;
    }
    province.assign(benchDb().currentLocators(),
                    benchDb().currentLocators() + benchDb().resultCount());
    const CompanyRecord& first = benchDb().currentPageRecords()[0];
    for (int r = 0; r < kSearchRangeCount; ++r) {
        const SearchRange* range = searchRange(r);
        keywords[r] = fieldText(reinterpret_cast<const char*>(&first) + range->fields[0].offset,
                                static_cast<std::size_t>(range->fields[0].width))
                          .substr(0, 4);
        if (keywords[r].empty()) keywords[r] = "1";
    }
    // The second keyword of each range from a company in the middle of the province, of
    // another text than the first.
    CompanyRecord middle;
    for (int r = 0; r < kSearchRangeCount; ++r) {
        turnKeywords[r] = keywords[r];
        const SearchRange* range = searchRange(r);
        for (std::size_t i = province.size() / 2; i < province.size(); i += 7) {
            if (benchDb().readRecord(&middle, province[i]) != 0) continue;
            const std::string k =
                fieldText(reinterpret_cast<const char*>(&middle) + range->fields[0].offset,
                          static_cast<std::size_t>(range->fields[0].width))
                    .substr(0, r == 1 ? 6 : 4);
            if (k.size() >= 2 && k != keywords[r]) {
                turnKeywords[kSearchRangeCount + r] = k;
                break;
            }
        }
        if (turnKeywords[kSearchRangeCount + r].empty()) turnKeywords[kSearchRangeCount + r] = "2";
    }
    digits = sevenDigitsFromTheMiddle(benchDb());
    benchDb().waitForReadAhead();
    return true;
}

struct PeerResult {
    long count = -1;
    double ms = 0;
};
std::map<std::string, PeerResult> sqliteResults;

bool runSqlite(std::string& error) {
    const std::string queries = peerDir + "/queries.json", results = peerDir + "/results.json";
    {
        std::ofstream q(queries);
        q << "[\n";
        q << "{\"name\": \"quick\", \"kind\": \"quick\", \"province\": \"" << hex(provinceKey())
          << "\", \"major\": \"" << hex(searchIndex().catalogue().majorName(0)) << "\"},\n";
        for (int r = 0; r < kSearchRangeCount; ++r)
            q << "{\"name\": \"keyword" << r << "\", \"kind\": \"keyword\", \"range\": " << r
              << ", \"province\": \"" << hex(provinceKey()) << "\", \"keyword\": \""
              << hex(keywords[r]) << "\"},\n";
        for (int k = 0; k < kTurns; ++k)
            q << "{\"name\": \"turn" << k
              << "\", \"kind\": \"keyword\", \"range\": " << turnRange(k) << ", \"province\": \""
              << hex(provinceKey()) << "\", \"keyword\": \"" << hex(turnKeywords[k]) << "\"},\n";
        q << "{\"name\": \"number\", \"kind\": \"number\", \"digits\": \"" << digits << "\"}\n]\n";
    }
    if (runProgram(
            {"/usr/bin/python3", script, "query", peerDir + "/peer.sqlite", queries, results},
            nullptr) != 0) {
        error = "the SQLite queries failed";
        return false;
    }
    // The results file: {"name": {"count": N, "ms": T}, ...}, one value per line.
    std::ifstream in(results);
    std::string line, name;
    while (std::getline(in, line)) {
        const auto q = line.find('"');
        if (q == std::string::npos) continue;
        const std::string word = line.substr(q + 1, line.find('"', q + 1) - q - 1);
        const auto colon = line.find(':');
        if (word == "count")
            sqliteResults[name].count = std::stol(line.substr(colon + 1));
        else if (word == "ms")
            sqliteResults[name].ms = std::stod(line.substr(colon + 1));
        else
            name = word;
    }
    return true;
}

bool peersReady(benchmark::State& state) {
    if (!ready(state)) return false;
    static std::string error;
    static const bool ok = chooseQueries(error) && preparePeers(error) && runSqlite(error);
    if (!ok) state.SkipWithError(error.c_str());
    return ok;
}

void installProvince() {
    RecordLocator* list = allocateLocatorList(province.size());
    std::memcpy(static_cast<void*>(list), province.data(), province.size() * sizeof(RecordLocator));
    benchDb().installRecordSet(makeResultSet(list, static_cast<std::int32_t>(province.size())));
    benchDb().waitForReadAhead();
    benchDb().setViewMode(kViewSearchResult);
}

void reportSqlite(benchmark::State& state, const std::string& name, long ours) {
    const PeerResult& r = sqliteResults[name];
    for (auto _ : state) state.SetIterationTime(r.ms / 1000.0);
    state.counters["results"] = static_cast<double>(r.count);
    if (r.count != ours) state.SkipWithError("SQLite found a different number of companies");
}

long oursQuick = -1, oursKeyword[kSearchRangeCount] = {-1, -1, -1, -1, -1, -1}, oursNumber = -1;

// ---------------------------------------------------------------- quick search + first page

void BM_Peers_QuickSearch_Zorvik(benchmark::State& state) {
    if (!peersReady(state)) return;
    for (auto _ : state) {
        oursQuick = quickSearch(benchDb(), searchIndex(), searchProgress(), provinceKey(),
                                toGbk("所有城市"), searchIndex().catalogue().majorName(0),
                                toGbk("所有行业小类"), benchFields);
        benchmark::DoNotOptimize(benchDb().currentPageRecords()[0].recordNo);
        state.PauseTiming();
        benchDb().waitForReadAhead();
        state.ResumeTiming();
    }
    state.counters["results"] = static_cast<double>(oursQuick);
}
BENCHMARK(BM_Peers_QuickSearch_Zorvik)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Peers_QuickSearch_SQLite(benchmark::State& state) {
    if (!peersReady(state)) return;
    reportSqlite(state, "quick", oursQuick);
}
BENCHMARK(BM_Peers_QuickSearch_SQLite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- keyword search within 广东

void BM_Peers_Keyword_Zorvik(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int range = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    platform::setScanThreadsOverride(threads);
    long found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        installProvince();
        state.ResumeTiming();
        found = keywordSearch(benchDb(), searchIndex(), columnFiles(), searchProgress(), range,
                              keywords[range], benchFields);
    }
    benchDb().waitForReadAhead();
    platform::setScanThreadsOverride(-1);
    oursKeyword[range] = found;
    state.counters["results"] = static_cast<double>(found);
    state.counters["scanned"] = static_cast<double>(province.size());
}
BENCHMARK(BM_Peers_Keyword_Zorvik)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {-1, 0}})
    ->ArgNames({"range", "threads"})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_Peers_Keyword_SQLite(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int range = static_cast<int>(state.range(0));
    reportSqlite(state, "keyword" + std::to_string(range), oursKeyword[range]);
}
BENCHMARK(BM_Peers_Keyword_SQLite)
    ->DenseRange(0, 5)
    ->ArgName("range")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// grep -F -c -a, output to a pipe; the count it prints must equal ours.
void runGrep(benchmark::State& state, const std::string& pattern, const std::string& file,
             long ours) {
    std::string out;
    for (auto _ : state) {
        const int rc = runProgram({"grep", "-F", "-c", "-a", "-e", pattern, file}, &out);
        if (rc != 0 && rc != 1) {
            state.SkipWithError("grep failed");
            return;
        }
    }
    const long count = std::atol(out.c_str());
    state.counters["results"] = static_cast<double>(count);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    if (count != ours) state.SkipWithError("grep found a different number of companies");
}

void BM_Peers_Keyword_Grep(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int range = static_cast<int>(state.range(0));
    runGrep(state, keywords[range], peerDir + "/province-range" + std::to_string(range) + ".lines",
            oursKeyword[range] > 0 ? oursKeyword[range] : 0);
}
BENCHMARK(BM_Peers_Keyword_Grep)
    ->DenseRange(0, 5)
    ->ArgName("range")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- keyword search in turn

// As a user moves across the search page: the twelve searches in turn, each in another range
// than the one before, five rounds, on a fresh copy of 广东's companies each time; every
// search timed alone. Run once per thread setting, the first time a benchmark asks.
struct TurnTimes {
    double ms[kRounds][kTurns] = {};
    // The page faults of the process during each search (minor: a page of the page cache
    // mapped; major: read from the disk), which tell a round that waited for pages.
    long minorFaults[kRounds][kTurns] = {};
    long majorFaults[kRounds][kTurns] = {};
    long found[kTurns] = {};
    bool done = false;
};

rusage usageNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u;
}
TurnTimes turnTimes[2];  // [0]: the scan's threads, [1]: one thread

const TurnTimes& runTurns(int threads) {
    TurnTimes& t = turnTimes[threads == 0 ? 1 : 0];
    if (t.done) return t;
    platform::setScanThreadsOverride(threads);
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < kTurns; ++k) {
            installProvince();
            const rusage u0 = usageNow();
            const auto t0 = std::chrono::steady_clock::now();
            const long found =
                keywordSearch(benchDb(), searchIndex(), columnFiles(), searchProgress(),
                              turnRange(k), turnKeywords[k], benchFields);
            t.ms[round][k] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            const rusage u1 = usageNow();
            t.minorFaults[round][k] = u1.ru_minflt - u0.ru_minflt;
            t.majorFaults[round][k] = u1.ru_majflt - u0.ru_majflt;
            t.found[k] = found > 0 ? found : 0;
            benchDb().waitForReadAhead();
        }
    platform::setScanThreadsOverride(-1);
    t.done = true;
    return t;
}

void BM_Peers_KeywordInTurn_Zorvik(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int k = static_cast<int>(state.range(0));
    const TurnTimes& t = runTurns(static_cast<int>(state.range(1)));
    int round = 0;
    double worst = 0;
    for (auto _ : state) {
        const double ms = t.ms[round++ % kRounds][k];
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["range"] = turnRange(k);
    state.counters["results"] = static_cast<double>(t.found[k]);
    state.counters["worst_ms"] = worst;
    state.counters["first_round_ms"] = t.ms[0][k];
    long minor = 0, major = 0;
    for (int r = 0; r < kRounds; ++r) {
        minor += t.minorFaults[r][k];
        major += t.majorFaults[r][k];
    }
    state.counters["first_round_minor_faults"] = static_cast<double>(t.minorFaults[0][k]);
    state.counters["first_round_major_faults"] = static_cast<double>(t.majorFaults[0][k]);
    state.counters["minor_faults"] = static_cast<double>(minor) / kRounds;
    state.counters["major_faults"] = static_cast<double>(major) / kRounds;
}
BENCHMARK(BM_Peers_KeywordInTurn_Zorvik)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTurns - 1, 1), {-1, 0}})
    ->ArgNames({"search", "threads"})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Peers_KeywordInTurn_SQLite(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int k = static_cast<int>(state.range(0));
    reportSqlite(state, "turn" + std::to_string(k), runTurns(-1).found[k]);
}
BENCHMARK(BM_Peers_KeywordInTurn_SQLite)
    ->DenseRange(0, kTurns - 1)
    ->ArgName("search")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Peers_KeywordInTurn_Grep(benchmark::State& state) {
    if (!peersReady(state)) return;
    const int k = static_cast<int>(state.range(0));
    runGrep(state, turnKeywords[k],
            peerDir + "/province-range" + std::to_string(turnRange(k)) + ".lines",
            runTurns(-1).found[k]);
}
BENCHMARK(BM_Peers_KeywordInTurn_Grep)
    ->DenseRange(0, kTurns - 1)
    ->ArgName("search")
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- number lookup

void BM_Peers_Number_Zorvik(benchmark::State& state) {
    if (!peersReady(state)) return;
    for (auto _ : state) {
        oursNumber = numberLookup(benchDb(), columnFiles(), searchProgress(), digits, benchFields);
        state.PauseTiming();
        benchDb().waitForReadAhead();
        state.ResumeTiming();
    }
    state.counters["results"] = static_cast<double>(oursNumber);
}
BENCHMARK(BM_Peers_Number_Zorvik)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Peers_Number_SQLite(benchmark::State& state) {
    if (!peersReady(state)) return;
    reportSqlite(state, "number", oursNumber > 0 ? oursNumber : 0);
}
BENCHMARK(BM_Peers_Number_SQLite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Peers_Number_Grep(benchmark::State& state) {
    if (!peersReady(state)) return;
    runGrep(state, digits, peerDir + "/numbers.lines", oursNumber > 0 ? oursNumber : 0);
}
BENCHMARK(BM_Peers_Number_Grep)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
