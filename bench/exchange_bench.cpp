// Import and export at scale, all in one run on the same data:
//   1. a demo database of N records is built (the reference time of the import);
//   2. every record is exported to CSV, then to XLSX (time and peak memory of each);
//   3. the CSV is imported into a new database (time, and its ratio to step 1), and the
//      new database is checked to hold N records.
//
//   exchange_bench            1,000,000 records (ZORVIK_BENCH_RECORDS to change)
// Databases and files are written below ZORVIK_BENCH_DIR (default: the working directory;
// about 14 GB for 1,000,000 records) and removed afterwards. Each step runs in a child
// process, so its peak resident set is its own (wait4's rusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "builder/csv_import.h"
#include "builder/demo_generator.h"
#include "db/database_state.h"
#include "exchange/result_export.h"
#include "startup/process_state.h"

namespace {

namespace fs = std::filesystem;

std::int64_t envNumber(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

std::string benchDir(const std::string& leaf) {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    return fs::absolute(fs::path(base && *base ? base : ".") / leaf).string();
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs `work` (0 for success) in a child process.
ChildRun inChild(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) std::_Exit(work() == 0 ? 0 : 1);
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Opens the database in `dir` and exports every record to `file`.
int exportAll(const std::string& dir, const std::string& file, zorvik::ExportFormat format,
              std::int64_t expected) {
    zorvik::prepareProcessState();  // the open also opens the marketing store
    if (::chdir(dir.c_str()) != 0 || zorvik::database().openDatabase() != 1) return 1;
    zorvik::ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    const zorvik::ExportOutcome outcome = zorvik::exportRecords(
        zorvik::currentResultLocators(), format, file, progress, written, error);
    if (outcome != zorvik::ExportOutcome::done || written != expected) {
        std::fprintf(stderr, "export failed: %s (%lld rows)\n", error.c_str(),
                     static_cast<long long>(written));
        return 1;
    }
    return 0;
}

void BM_ImportAndExportOneMillion(benchmark::State& state) {
    const std::int64_t records = envNumber("ZORVIK_BENCH_RECORDS", 1000000);
    const std::string demo = benchDir("exchange-bench-demo"),
                      imported = benchDir("exchange-bench-import");
    const std::string csv = benchDir("exchange-bench.csv"), xlsx = benchDir("exchange-bench.xlsx");
    auto clean = [&] {
        for (const std::string& p : {demo, imported, imported + ".part", csv, xlsx})
            fs::remove_all(p);
    };
    for (auto _ : state) {
        clean();
        const ChildRun build = inChild([&] {
            zorvik::DemoOptions o;
            o.records = records;
            std::string error;
            return zorvik::buildDemoDatabase(demo, o, error);
        });
        const ChildRun toCsv =
            inChild([&] { return exportAll(demo, csv, zorvik::ExportFormat::csv, records); });
        const ChildRun toXlsx =
            inChild([&] { return exportAll(demo, xlsx, zorvik::ExportFormat::xlsx, records); });
        std::int64_t importedCount = 0;
        const ChildRun import = inChild([&] {
            zorvik::CsvImportOptions options;
            zorvik::CsvImportSummary summary;
            std::string error;
            zorvik::CsvImportFailure failure;
            const int rc =
                zorvik::importCsvDatabase(csv, imported, options, summary, error, failure);
            if (rc != 0) std::fprintf(stderr, "import failed: %s\n", error.c_str());
            return rc == 0 && summary.imported == records ? 0 : 1;
        });
        if (import.ok) {
            if (::chdir(imported.c_str()) == 0 && zorvik::database().openDatabase() == 1)
                importedCount = zorvik::database().recordTotal();
            zorvik::resetDatabaseForTest();
        }
        if (!build.ok || !toCsv.ok || !toXlsx.ok || !import.ok || importedCount != records) {
            state.SkipWithError("a step failed (see its message)");
            break;
        }
        state.SetIterationTime(import.seconds);
        state.counters["records"] = static_cast<double>(records);
        state.counters["demo_s"] = build.seconds;
        state.counters["import_s"] = import.seconds;
        state.counters["import_per_demo"] = import.seconds / build.seconds;
        state.counters["import_peak_MiB"] = import.peakMiB;
        state.counters["csv_MB"] = static_cast<double>(fs::file_size(csv)) / 1e6;
        state.counters["export_csv_s"] = toCsv.seconds;
        state.counters["export_csv_peak_MiB"] = toCsv.peakMiB;
        state.counters["export_xlsx_s"] = toXlsx.seconds;
        state.counters["export_xlsx_peak_MiB"] = toXlsx.peakMiB;
        state.counters["xlsx_MB"] = static_cast<double>(fs::file_size(xlsx)) / 1e6;
    }
    clean();
}
BENCHMARK(BM_ImportAndExportOneMillion)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
