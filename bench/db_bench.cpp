// The database spine on a real database folder (ZORVIK_BENCH_DB, e.g. a 1,000,000-record
// demo database): page reads through the kept-open data files against the original
// open-seek-read-close form, the open sequence, and the page moves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "startup/open_steps.h"

namespace zorvik {
namespace {

bool enterBenchDatabase(benchmark::State& state) {
    const char* dir = std::getenv("ZORVIK_BENCH_DB");
    if (dir == nullptr || !platform::setCurrentDirectory(dir)) {
        state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
        return false;
    }
    return true;
}

DatabaseState& openedState() {
    static DatabaseState* db = [] {
        auto* marketing = new MarketingStore;  // both live for the whole run
        auto* s = new DatabaseState;
        static ErrorSlot errors;
        s->openDatabase(platform::currentDirectory(), errors, finalOpenSteps(*marketing));
        return s;
    }();
    return *db;
}

// A page of 30 records from the middle of the database, read through the state's open files.
void BM_PageRead_KeptOpenFiles(benchmark::State& state) {
    if (!enterBenchDatabase(state)) return;
    DatabaseState& db = openedState();
    const int start = db.resultCount() / 2;
    CompanyRecord rec;
    for (auto _ : state) {
        for (int i = 0; i < kPageSize; ++i)
            benchmark::DoNotOptimize(db.readRecord(&rec, *db.locatorAt(start + i)));
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_PageRead_KeptOpenFiles)->Unit(benchmark::kMicrosecond);

// The same page read the original way: open, seek, read 6176 bytes, close, per record.
void BM_PageRead_OpenSeekReadClose(benchmark::State& state) {
    if (!enterBenchDatabase(state)) return;
    DatabaseState& db = openedState();
    const int start = db.resultCount() / 2;
    CompanyRecord rec;
    for (auto _ : state) {
        for (int i = 0; i < kPageSize; ++i) {
            const RecordLocator& loc = *db.locatorAt(start + i);
            const std::string path =
                platform::pathUnderCurrent(kDataFolderTail) + db.description().fileName(loc.fileNo);
            benchmark::DoNotOptimize(readPartScrambled(path, loc.fileOffset, kRecordSize, &rec));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_PageRead_OpenSeekReadClose)->Unit(benchmark::kMicrosecond);

// The whole open sequence: description, data-folder check, locator file, buffers, first page.
void BM_OpenDatabase(benchmark::State& state) {
    if (!enterBenchDatabase(state)) return;
    MarketingStore marketing;  // the open's final step
    for (auto _ : state) {
        auto db = std::make_unique<DatabaseState>();
        ErrorSlot errors;
        if (db->openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)) !=
            1) {
            state.SkipWithError("the database does not open");
            return;
        }
        benchmark::DoNotOptimize(db->currentPageRecords());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(10);

// goNextPage once its read-ahead has finished: a pointer rotation plus starting the next read.
void BM_GoNextPage_AfterReadAhead(benchmark::State& state) {
    if (!enterBenchDatabase(state)) return;
    DatabaseState& db = openedState();
    db.goFirstPage();
    for (auto _ : state) {
        state.PauseTiming();
        if (db.currentPageNo() >= db.pageCount() - 1) db.goFirstPage();
        db.waitForReadAhead();
        state.ResumeTiming();
        benchmark::DoNotOptimize(db.goNextPage());
    }
}
BENCHMARK(BM_GoNextPage_AfterReadAhead)->Unit(benchmark::kMicrosecond);

// goToPage to an inner page: a synchronous read of 30 records and two read-aheads started.
void BM_GoToInnerPage(benchmark::State& state) {
    if (!enterBenchDatabase(state)) return;
    DatabaseState& db = openedState();
    int page = 2;
    for (auto _ : state) {
        state.PauseTiming();
        db.waitForReadAhead();
        page = page * 7919 % (db.pageCount() - 2) + 2;
        state.ResumeTiming();
        benchmark::DoNotOptimize(db.goToPage(page));
    }
}
BENCHMARK(BM_GoToInnerPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
