// How the main operations grow with the database: run once per database size (the
// folder in ZORVIK_BENCH_DB). Each stage runs once, in this order, in a fresh working
// folder whose config/ and data/ link to the database and whose user/ is new:
// start-up to the first page, quick search of one province, keyword search over that
// province's companies, filing all of them into a category; then the keyword search is
// set side by side with the machine's memory read speed for the bytes the search touched
// (bench/peers_bench.cpp sets it beside grep and SQLite), and the memory held after fifteen
// mixed keyword searches. Peak memory last.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crm/category_operations.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/quick_search.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/startup_loader.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// What the benchmarked commands show and write, recorded; never destroyed, as background
// threads (the column files, the advertisements) may still write at exit.
platform::RecordingMessageSink& benchMessages = *new platform::RecordingMessageSink;
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;

namespace fs = std::filesystem;

std::string& workFolder() {
    static std::string dir;
    return dir;
}

// The workspace the program started on, for the steps after the start (never destroyed: the
// column files' work on its database may outlive main).
std::unique_ptr<Workspace>& startedWorkspace() {
    static auto* workspace = new std::unique_ptr<Workspace>;
    return *workspace;
}

bool ready(benchmark::State& state) {
    if (std::getenv("ZORVIK_BENCH_DB") == nullptr) {
        state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
        return false;
    }
    return true;
}

// A working folder with config/ and data/ linked to the database and an empty user/.
bool enterWorkFolder() {
    const fs::path db = fs::absolute(std::getenv("ZORVIK_BENCH_DB"));
    std::string tmpl = (fs::temp_directory_path() / "zorvik-growth-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    workFolder() = tmpl;
    fs::create_directory_symlink(db / "config", fs::path(tmpl) / "config");
    fs::create_directory_symlink(db / "data", fs::path(tmpl) / "data");
    fs::create_directory(fs::path(tmpl) / "user");
    return platform::setCurrentDirectory(tmpl);
}

// The database of the started workspace; an unopened one before the start.
DatabaseState& benchDb() {
    static DatabaseState unopened;
    return startedWorkspace() ? startedWorkspace()->database() : unopened;
}

const std::string kProvince = platform::toGbk("广东");
std::string keyword;  // chosen from the first result, so the search has matches
int provinceResults = 0;
double keywordSeconds = 0;

void BM_Growth_StartupToFirstPage(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!enterWorkFolder()) {
            state.SkipWithError("start-up failed");
            return;
        }
        startedWorkspace() = std::make_unique<Workspace>(platform::currentDirectory());
        if (runStartupLoaders(*startedWorkspace(), benchMessages, benchFields) != 0) {
            state.SkipWithError("start-up failed");
            return;
        }
        while (checkDatabaseOpen(*startedWorkspace(), benchMessages) == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        benchmark::DoNotOptimize(startedWorkspace()->database().goFirstPage());
        // As the program does once its first page is shown.
        startedWorkspace()->columns().start(startedWorkspace()->database(),
                                            startedWorkspace()->searchProgress(),
                                            startedWorkspace()->folder(), benchFields);
    }
    state.counters["records"] = static_cast<double>(benchDb().recordTotal());
}
BENCHMARK(BM_Growth_StartupToFirstPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_QuickSearchProvince(benchmark::State& state) {
    if (!ready(state) || !startedWorkspace() || benchDb().openStatus() != 1) return;
    const std::string all = platform::toGbk("所有城市"), allMajor = platform::toGbk("所有行业大类"),
                      allMinor = platform::toGbk("所有行业小类");
    for (auto _ : state)
        provinceResults = quickSearch(benchDb(), startedWorkspace()->searchIndex(),
                                      startedWorkspace()->searchProgress(), kProvince, all,
                                      allMajor, allMinor, benchFields);
    state.counters["results"] = provinceResults;
    const CompanyRecord& first = benchDb().currentPageRecords()[0];
    keyword = fieldText(first.mainProducts).substr(0, 4);
}
BENCHMARK(BM_Growth_QuickSearchProvince)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_KeywordSearchProvince(benchmark::State& state) {
    if (!ready(state) || provinceResults <= 0) return;
    int found = 0;
    double waitMs = 0, secondMs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The column files are looked at after the start on a background thread: the
        // first search waits for them, if that look is not done yet.
        benchmark::DoNotOptimize(startedWorkspace()->columns().current());
        auto t1 = std::chrono::steady_clock::now();
        found = keywordSearch(benchDb(), startedWorkspace()->searchIndex(),
                              startedWorkspace()->columns(), startedWorkspace()->searchProgress(),
                              0, keyword, benchFields);
        auto t2 = std::chrono::steady_clock::now();
        keywordSeconds = std::chrono::duration<double>(t2 - t0).count();
        waitMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        // The same search again on the province (the steady figure beside the first).
        state.PauseTiming();
        const std::string all = platform::toGbk("所有城市"),
                          allMajor = platform::toGbk("所有行业大类"),
                          allMinor = platform::toGbk("所有行业小类");
        quickSearch(benchDb(), startedWorkspace()->searchIndex(),
                    startedWorkspace()->searchProgress(), kProvince, all, allMajor, allMinor,
                    benchFields);
        benchDb().waitForReadAhead();
        auto t3 = std::chrono::steady_clock::now();
        keywordSearch(benchDb(), startedWorkspace()->searchIndex(), startedWorkspace()->columns(),
                      startedWorkspace()->searchProgress(), 0, keyword, benchFields);
        secondMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t3)
                       .count();
        state.ResumeTiming();
    }
    state.counters["scanned"] = provinceResults;
    state.counters["matches"] = found;
    state.counters["columns_wait_ms"] = waitMs;
    state.counters["second_search_ms"] = secondMs;
}
BENCHMARK(BM_Growth_KeywordSearchProvince)->Iterations(1)->Unit(benchmark::kMillisecond);

// This process's memory now, from /proc/self/status, in MB: all it holds, its private
// (anonymous) part, the clean file pages it maps (the column files: the kernel takes them
// back when memory runs short), and its peak.
void reportMemory(benchmark::State& state) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long kb = 0;
        char name[64];
        if (std::sscanf(line, "%63[^:]: %ld kB", name, &kb) != 2) continue;
        const std::string n = name;
        if (n == "VmRSS") state.counters["resident_mb"] = kb / 1024.0;
        if (n == "RssAnon") state.counters["resident_private_mb"] = kb / 1024.0;
        if (n == "RssFile") state.counters["resident_file_mb"] = kb / 1024.0;
        if (n == "VmHWM") state.counters["peak_mb"] = kb / 1024.0;
    }
    std::fclose(f);
}

// Fifteen keyword searches within the province, each in another range than the one before
// (two keywords per range from its companies), then the process's memory.
void BM_Growth_MemoryAfterMixedSearches(benchmark::State& state) {
    if (!ready(state) || provinceResults <= 0) return;
    const std::string all = platform::toGbk("所有城市"), allMajor = platform::toGbk("所有行业大类"),
                      allMinor = platform::toGbk("所有行业小类");
    std::vector<std::string> words;
    quickSearch(benchDb(), startedWorkspace()->searchIndex(), startedWorkspace()->searchProgress(),
                kProvince, all, allMajor, allMinor, benchFields);
    benchDb().waitForReadAhead();
    for (int k = 0; k < 2 * kSearchRangeCount; ++k) {
        const CompanyRecord& rec = benchDb().currentPageRecords()[k < kSearchRangeCount ? 0 : 7];
        const SearchRangeField& f = searchRange(k % kSearchRangeCount)->fields[0];
        std::string w = fieldText(reinterpret_cast<const char*>(&rec) + f.offset,
                                  static_cast<std::size_t>(f.width))
                            .substr(0, 4);
        words.push_back(w.empty() ? "1" : w);
    }
    long found = 0;
    for (auto _ : state) {
        for (int k = 0; k < 15; ++k) {
            quickSearch(benchDb(), startedWorkspace()->searchIndex(),
                        startedWorkspace()->searchProgress(), kProvince, all, allMajor, allMinor,
                        benchFields);
            const int turn = k % (2 * kSearchRangeCount);
            found += std::max(0, keywordSearch(benchDb(), startedWorkspace()->searchIndex(),
                                               startedWorkspace()->columns(),
                                               startedWorkspace()->searchProgress(),
                                               turn % kSearchRangeCount, words[turn], benchFields));
            benchDb().waitForReadAhead();
        }
    }
    state.counters["found"] = static_cast<double>(found);
    reportMemory(state);
}
BENCHMARK(BM_Growth_MemoryAfterMixedSearches)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_ClassifyAllResults(benchmark::State& state) {
    if (!ready(state) || provinceResults <= 0 || !startedWorkspace()) return;
    // File the whole province again (the keyword search narrowed the set).
    const std::string all = platform::toGbk("所有城市"), allMajor = platform::toGbk("所有行业大类"),
                      allMinor = platform::toGbk("所有行业小类");
    quickSearch(benchDb(), startedWorkspace()->searchIndex(), startedWorkspace()->searchProgress(),
                kProvince, all, allMajor, allMinor, benchFields);
    const std::string category = platform::toGbk("基准测试");
    Workspace& workspace = *startedWorkspace();
    addCategory(workspace.userData(), workspace.customers(), category, benchMessages);
    int filed = 0;
    for (auto _ : state)
        filed = classifyResults(benchDb(), workspace.userData(), workspace.customers(), category);
    state.counters["filed"] = filed;
}
BENCHMARK(BM_Growth_ClassifyAllResults)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_PeakMemory(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Growth_PeakMemory)->Iterations(1);

// Reading, from memory, as many bytes as the keyword search touched (the range's field
// bytes of every record it scanned).
void BM_Growth_MemoryReadOfBytesTouched(benchmark::State& state) {
    if (!ready(state) || provinceResults <= 0) return;
    const SearchRange* r = searchRange(0);
    std::size_t perRecord = 0;
    for (int f = 0; f < r->fieldCount; ++f)
        perRecord += static_cast<std::size_t>(r->fields[f].width);
    const std::size_t bytes = perRecord * static_cast<std::size_t>(provinceResults);
    std::vector<unsigned char> buf(bytes, 1);
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(buf.data(), 0, buf.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Growth_MemoryReadOfBytesTouched)->Iterations(5)->Unit(benchmark::kMillisecond);

// The look at the column files alone, as the program makes it after the start on the
// background thread (the locators' checksum, the records' places, the files' headers): the
// time from start() to the end of current(), which waits for the look. Twenty looks, one
// after the other; each puts the set away and looks anew.
void BM_Growth_ColumnsLook(benchmark::State& state) {
    if (!ready(state) || !startedWorkspace() || benchDb().openStatus() != 1) return;
    Workspace& workspace = *startedWorkspace();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        workspace.columns().start(workspace.database(), workspace.searchProgress(),
                                  workspace.folder(), benchFields);
        benchmark::DoNotOptimize(workspace.columns().current());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["look_min_ms"] = ms.front();
    state.counters["look_median_ms"] = ms[ms.size() / 2];
    state.counters["look_max_ms"] = ms.back();
}
BENCHMARK(BM_Growth_ColumnsLook)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Growth_Cleanup(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (!workFolder().empty()) {
        std::error_code ec;
        fs::remove_all(workFolder(), ec);
    }
}
BENCHMARK(BM_Growth_Cleanup)->Iterations(1);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
