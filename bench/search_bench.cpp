// The searches on a real database folder (ZORVIK_BENCH_DB, e.g. a 1,000,000-record demo
// database): quick searches through the index blocks, the quick-search command up to the
// first page, and the keyword search over about 150,000 results in each range against the
// original form (open, seek, read 6176 bytes, close per record, then the whole-record
// match), whose results it must equal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_queries.h"
#include "bench_workspace.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/industry_catalogue.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/number_lookup.h"
#include "search/quick_search.h"
#include "search/search_commands.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/open_steps.h"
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
platform::RecordingMessageSink& benchMessages = *new platform::RecordingMessageSink;
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;

using platform::toGbk;

constexpr int kKeywordSetSize = 150000;

using bench::columnFiles;
using bench::searchIndex;
using bench::searchProgress;
using bench::workspace;

// Opens the database and loads the index once; false (benchmark skipped) without a folder.
bool ready(benchmark::State& state) {
    static const int status = [] {
        const char* dir = std::getenv("ZORVIK_BENCH_DB");
        if (dir == nullptr || !platform::setCurrentDirectory(dir)) return -1;
        Workspace& w = workspace();
        if (w.database().openDatabase(w.folder(), w.errors(), finalOpenSteps(w.marketing())) != 1)
            return -2;
        if (w.searchIndex().load(w.folder(), w.errors()) != 0) return -3;
        w.columns().start(w.database(), w.searchProgress(), w.folder(),
                          benchFields);  // the column files the demo wrote
        w.columns().wait();
        return 0;
    }();
    if (status == -1) state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
    if (status < -1) state.SkipWithError("the database or its index cannot be loaded");
    return status == 0;
}

// The first major with minors, and its first minor.
std::string firstMajor() { return searchIndex().catalogue().majorName(0); }
std::string firstMinorOf(int k) {
    const IndustryCatalogue& catalogue = searchIndex().catalogue();
    for (int j = 0; j < catalogue.minorCount(k); ++j) {
        const std::string m = catalogue.minorName(k, j);
        if (!m.empty() && m != toGbk("其他未分类")) return m;
    }
    return toGbk("所有行业小类");
}

void runQuick(benchmark::State& state, const std::string& province, const std::string& city,
              const std::string& major, const std::string& minor) {
    int count = 0;
    for (auto _ : state) {
        count = quickSearch(benchDb(), searchIndex(), searchProgress(), province, city, major,
                            minor, benchFields);
        benchmark::DoNotOptimize(count);
        benchDb().waitForReadAhead();  // the next search must not wait for this one's read-ahead
    }
    state.counters["results"] = count;
    if (count <= 0) state.SkipWithError("the search found nothing");
}

void BM_QuickSearch_ProvinceAndMajor(benchmark::State& state) {
    if (!ready(state)) return;
    runQuick(state, toGbk("广东"), toGbk("所有城市"), firstMajor(), toGbk("所有行业小类"));
}
BENCHMARK(BM_QuickSearch_ProvinceAndMajor)->Unit(benchmark::kMillisecond);

void BM_QuickSearch_CityAndMinor(benchmark::State& state) {
    if (!ready(state)) return;
    runQuick(state, toGbk("广东"), toGbk("广州"), firstMajor(), firstMinorOf(0));
}
BENCHMARK(BM_QuickSearch_CityAndMinor)->Unit(benchmark::kMillisecond);

// The whole command: search, installation with the first and last pages read, fields.
void BM_QuickSearchCommand_ToFirstPage(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string province = toGbk("广东"), city = toGbk("所有城市"), major = firstMajor(),
                      minor = toGbk("所有行业小类");
    for (auto _ : state) {
        quickSearchCommand(benchDb(), searchIndex(), searchProgress(), true, province, city, major,
                           minor, benchMessages, benchFields)
            .show(benchMessages, benchFields);
        benchmark::DoNotOptimize(benchDb().currentPageRecords()[0].recordNo);
        state.PauseTiming();
        benchDb().waitForReadAhead();
        benchFields.clear();
        state.ResumeTiming();
    }
    state.counters["results"] = benchDb().resultCount();
}
BENCHMARK(BM_QuickSearchCommand_ToFirstPage)->Unit(benchmark::kMillisecond);

// Drops `path` from the page cache (its clean pages; none of it is mapped here).
void evictFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The first quick search (广东 and the first major) through a freshly loaded index, as the
// first press after the start: the block files not mapped yet. ahead:1 has them mapped and
// read ahead first (SearchIndex::mapBlockFilesAhead, as the window does after its first
// page); either way the press comes 300 ms after the load, as a user's would. cold:1 drops
// the block files from the page cache before the load (a database not read since it was
// copied, or pushed out); run it alone, as a search of another benchmark keeps them mapped.
void BM_QuickSearch_FirstAfterLoad(benchmark::State& state) {
    if (!ready(state)) return;
    const bool ahead = state.range(0) != 0, cold = state.range(1) != 0;
    const std::string province = toGbk("广东"), all = toGbk("所有城市"), major = firstMajor(),
                      allMinors = toGbk("所有行业小类");
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            SearchIndex index;
            ErrorSlot errors;
            if (index.load(platform::currentDirectory(), errors) != 0) {
                state.SkipWithError("the index cannot be loaded");
                return;
            }
            if (cold) {
                evictFromPageCache(index.regionBlockPath());
                evictFromPageCache(index.industryBlockPath());
            }
            if (ahead) index.mapBlockFilesAhead();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            state.ResumeTiming();
            count = quickSearch(benchDb(), index, searchProgress(), province, all, major, allMinors,
                                benchFields);
            state.PauseTiming();
            benchDb().waitForReadAhead();
        }  // the index's mappings go with it
        state.ResumeTiming();
    }
    state.counters["results"] = count;
    if (count <= 0) state.SkipWithError("the search found nothing");
}
BENCHMARK(BM_QuickSearch_FirstAfterLoad)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"ahead", "cold"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- keyword search

// About 150,000 locators spread evenly over the whole database.
const std::vector<RecordLocator>& keywordSet() {
    static const std::vector<RecordLocator> set = [] {
        std::vector<RecordLocator> out;
        const int total = benchDb().wholeDatabaseCount();
        const RecordLocator* all = benchDb().wholeDatabaseLocators();
        const int stride = std::max(1, total / kKeywordSetSize);
        for (int i = 0; i < total && static_cast<int>(out.size()) < kKeywordSetSize; i += stride)
            out.push_back(all[i]);
        return out;
    }();
    return set;
}

void installKeywordSet() {
    const auto& set = keywordSet();
    RecordLocator* list = allocateLocatorList(set.size());
    std::memcpy(static_cast<void*>(list), set.data(), set.size() * sizeof(RecordLocator));
    benchDb().installRecordSet(makeResultSet(list, static_cast<std::int32_t>(set.size())));
    benchDb().waitForReadAhead();
    benchDb().setViewMode(kViewSearchResult);
}

// A keyword taken from the data: the first four bytes of the range's first field in a
// record a little way into the set, so that a share of the set matches.
std::string keywordFor(int range) {
    const SearchRange* r = searchRange(range);
    const auto& set = keywordSet();
    CompanyRecord rec;
    for (std::size_t i = 1000; i < set.size(); i += 997) {
        if (benchDb().readRecord(&rec, set[i]) != 0) continue;
        for (int f = 0; f < r->fieldCount; ++f) {
            const std::string text =
                fieldText(reinterpret_cast<const char*>(&rec) + r->fields[f].offset,
                          static_cast<std::size_t>(r->fields[f].width));
            if (text.size() >= 4) return text.substr(0, 4);
        }
    }
    return "1";
}

// The original form: each record opened, sought, read whole and closed, then matched.
std::vector<std::uint32_t> naiveMatches(int range, const std::string& keyword, bool& failed) {
    std::vector<std::string> paths;
    for (int k = 0; k < benchDb().description().fileCount; ++k)
        paths.push_back(platform::pathUnderCurrent(kDataFolderTail) +
                        benchDb().description().fileName(k));
    std::vector<std::uint32_t> out;
    CompanyRecord rec;
    failed = false;
    for (const RecordLocator& loc : keywordSet()) {
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        if (loc.fileNo < 0 || loc.fileNo >= static_cast<int>(paths.size()) ||
            readPartScrambled(paths[static_cast<std::size_t>(loc.fileNo)], loc.fileOffset,
                              kRecordSize, &rec) != 0) {
            failed = true;
            return out;
        }
        if (matchInRange(range, keyword, rec) == 0) out.push_back(loc.recordNo);
    }
    return out;
}

std::vector<std::uint32_t> currentNumbers() {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < benchDb().resultCount(); ++i)
        out.push_back(benchDb().locatorAt(i)->recordNo);
    return out;
}

void BM_KeywordSearch(benchmark::State& state) {
    if (!ready(state)) return;
    const int range = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const bool useColumns = state.range(2) != 0;
    static const std::shared_ptr<const ColumnSet> columns = columnFiles().current();
    if (useColumns && !columns) {
        state.SkipWithError("the database has no column files");
        return;
    }
    columnFiles().installForTest(useColumns ? columns : nullptr);
    platform::setScanThreadsOverride(threads < 0 ? -1 : threads);
    installKeywordSet();
    const std::string keyword = keywordFor(range);

    // Same results as the original form, checked once.
    bool failed = false;
    const std::vector<std::uint32_t> expected = naiveMatches(range, keyword, failed);
    const int count = keywordSearch(benchDb(), searchIndex(), columnFiles(), searchProgress(),
                                    range, keyword, benchFields);
    const std::vector<std::uint32_t> got =
        count > 0 ? currentNumbers() : std::vector<std::uint32_t>{};
    if (failed || count < 0 || got != expected) {
        state.SkipWithError("the keyword search differs from the original form");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        installKeywordSet();
        benchFields.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(keywordSearch(benchDb(), searchIndex(), columnFiles(),
                                               searchProgress(), range, keyword, benchFields));
    }
    state.counters["records"] = static_cast<double>(keywordSet().size());
    state.counters["matches"] = static_cast<double>(expected.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keywordSet().size()));
    platform::setScanThreadsOverride(-1);
    columnFiles().installForTest(columns);
}
// Ranges 0..5; helper threads: automatic (-1) and none (0); the column files (1) or the
// records' field bytes read from the data files (0).
BENCHMARK(BM_KeywordSearch)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {-1, 0}, {1, 0}})
    ->ArgNames({"range", "threads", "columns"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_KeywordSearch_OpenSeekReadClose(benchmark::State& state) {
    if (!ready(state)) return;
    const int range = static_cast<int>(state.range(0));
    installKeywordSet();
    const std::string keyword = keywordFor(range);
    std::size_t matches = 0;
    for (auto _ : state) {
        bool failed = false;
        matches = naiveMatches(range, keyword, failed).size();
        if (failed) state.SkipWithError("a record cannot be read");
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keywordSet().size()));
}
BENCHMARK(BM_KeywordSearch_OpenSeekReadClose)
    ->DenseRange(0, 5)
    ->ArgName("range")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// ---------------------------------------------------------------- number lookup
using bench::sevenDigitsFromTheMiddle;

// Seven digits of a telephone number from the middle of the database, looked up over the
// whole database (the digits column, the scan's threads), its first page shown; against
// the same lookup reading the nine fields of every record from the data files (columns 0).
void BM_NumberLookup_WholeDatabase(benchmark::State& state) {
    if (!ready(state)) return;
    static const std::shared_ptr<const ColumnSet> columns = columnFiles().current();
    const bool useColumns = state.range(0) != 0;
    if (useColumns && !columns) {
        state.SkipWithError("the database has no column files");
        return;
    }
    const std::string digits = sevenDigitsFromTheMiddle(benchDb());
    columnFiles().installForTest(useColumns ? columns : nullptr);
    int found = 0;
    for (auto _ : state) {
        found = numberLookup(benchDb(), columnFiles(), searchProgress(), digits, benchFields);
        state.PauseTiming();
        benchDb().waitForReadAhead();
        state.ResumeTiming();
    }
    columnFiles().installForTest(columns);
    state.counters["results"] = found;
    state.counters["records"] = benchDb().wholeDatabaseCount();
}
BENCHMARK(BM_NumberLookup_WholeDatabase)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("columns")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
