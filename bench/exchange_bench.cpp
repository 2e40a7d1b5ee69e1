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
//
// BM_ExportBesideCat, on an existing database (ZORVIK_BENCH_DB, read only: its config/ and
// data/ files are hard-linked into a folder of the bench's own, which gets its own user/):
// `cat` of the data files > /dev/null, then the CSV and the XLSX export of every record, each
// with the data files evicted from the page cache first (cold: posix_fadvise DONTNEED on
// those files only) and again with them cached (warm). Counters: the seconds of each, each
// export's ratio to `cat` in the same cache state (csv_per_cat_warm, ...), the processor
// seconds of each export (its threads together) and the load average before and after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/csv_import.h"
#include "builder/demo_generator.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "exchange/result_export.h"
#include "platform/paths.h"
#include "startup/open_steps.h"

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
    double cpuSeconds = 0;  // user and system, all its threads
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
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Opens the database in `dir` and exports every record to `file`.
int exportAll(const std::string& dir, const std::string& file, zorvik::ExportFormat format,
              std::int64_t expected) {
    zorvik::MarketingStore marketing;  // the open's final step opens it
    zorvik::DatabaseState db;
    zorvik::ErrorSlot errors;
    if (::chdir(dir.c_str()) != 0 || db.openDatabase(zorvik::platform::currentDirectory(), errors,
                                                     zorvik::finalOpenSteps(marketing)) != 1)
        return 1;
    zorvik::ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    const zorvik::ExportOutcome outcome =
        zorvik::exportRecords(db, zorvik::currentResultLocators(db), format, file, progress,
                              written, error, *zorvik::makeJournalBatchReader(marketing));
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
            zorvik::DatabaseState db;
            zorvik::ErrorSlot errors;
            if (::chdir(imported.c_str()) == 0 &&
                db.openDatabase(zorvik::platform::currentDirectory(), errors) == 1)
                importedCount = db.recordTotal();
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

// The data files of database folder `dir`, sorted.
std::vector<std::string> dataFilesOf(const std::string& dir) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir + "/data"))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Drops `files` from the page cache (only those files: the machine's other caches stay).
void evict(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Seconds of `cat FILES > /dev/null`, or -1.
double catSeconds(const std::vector<std::string>& files) {
    std::string command = "cat";
    for (const std::string& f : files) command += " '" + f + "'";
    command += " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? s : -1;
}

// A folder of the bench's own that shares `source`'s config/ and data/ files (hard links,
// or symbolic links across file systems) and has an empty user/.
bool linkDatabase(const std::string& source, const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    for (const char* sub : {"config", "data"}) {
        fs::create_directories(fs::path(dir) / sub, ec);
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(source) / sub, ec)) {
            const fs::path to = fs::path(dir) / sub / e.path().filename();
            fs::create_hard_link(e.path(), to, ec);
            if (ec) fs::create_symlink(fs::absolute(e.path()), to, ec);
            if (ec) return false;
        }
    }
    fs::create_directories(fs::path(dir) / "user", ec);
    return !ec;
}

void BM_ExportBesideCat(benchmark::State& state) {
    const char* source = std::getenv("ZORVIK_BENCH_DB");
    if (source == nullptr || !fs::exists(fs::path(source) / "config/10200.dcp")) {
        state.SkipWithError("ZORVIK_BENCH_DB names no database folder");
        return;
    }
    const std::string db = benchDir("exchange-bench-linked");
    const std::string csv = benchDir("exchange-bench-cat.csv");
    const std::string xlsx = benchDir("exchange-bench-cat.xlsx");
    if (!linkDatabase(source, db)) {
        state.SkipWithError("cannot link the database's files");
        return;
    }
    const std::vector<std::string> files = dataFilesOf(db);
    std::int64_t records = 0;  // every record of the demo's data files is a company
    for (const std::string& f : files)
        records += static_cast<std::int64_t>(fs::file_size(f)) / zorvik::kRecordSize;
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) state.counters["load_1min_before"] = load[0];
    for (auto _ : state) {
        struct Step {
            const char* name;
            bool cold;
            int what;  // 0 cat, 1 CSV, 2 XLSX
        } steps[] = {{"cat_cold_s", true, 0},         {"export_csv_cold_s", true, 1},
                     {"export_xlsx_cold_s", true, 2}, {"cat_warm_s", false, 0},
                     {"export_csv_warm_s", false, 1}, {"export_xlsx_warm_s", false, 2}};
        catSeconds(files);  // the warm steps find every file cached
        for (const Step& step : steps) {
            if (step.cold) evict(files);
            if (!step.cold) catSeconds(files);
            double seconds = 0;
            if (step.what == 0) {
                seconds = catSeconds(files);
            } else {
                const ChildRun run = inChild([&] {
                    return exportAll(
                        db, step.what == 1 ? csv : xlsx,
                        step.what == 1 ? zorvik::ExportFormat::csv : zorvik::ExportFormat::xlsx,
                        records);
                });
                seconds = run.ok ? run.seconds : -1;
                const std::string stem(step.name, std::strlen(step.name) - 2);
                state.counters[stem + "_peak_MiB"] = run.peakMiB;
                state.counters[stem + "_cpu_s"] = run.cpuSeconds;
            }
            if (seconds < 0) {
                state.SkipWithError((std::string(step.name) + " failed").c_str());
                break;
            }
            state.counters[step.name] = seconds;
        }
        for (const char* cache : {"cold", "warm"}) {
            const double cat = state.counters[std::string("cat_") + cache + "_s"];
            for (const char* format : {"csv", "xlsx"})
                state.counters[std::string(format) + "_per_cat_" + cache] =
                    state.counters[std::string("export_") + format + "_" + cache + "_s"] / cat;
        }
        state.SetIterationTime(state.counters["export_csv_warm_s"]);
    }
    if (::getloadavg(load, 1) == 1) state.counters["load_1min_after"] = load[0];
    state.counters["records"] = static_cast<double>(records);
    std::error_code ec;
    state.counters["data_MB"] = 0;
    for (const std::string& f : files)
        state.counters["data_MB"] =
            state.counters["data_MB"] + static_cast<double>(fs::file_size(f, ec)) / 1e6;
    state.counters["csv_MB"] = static_cast<double>(fs::file_size(csv, ec)) / 1e6;
    state.counters["xlsx_MB"] = static_cast<double>(fs::file_size(xlsx, ec)) / 1e6;
    for (const std::string& p : {db, csv, xlsx}) fs::remove_all(p, ec);
}
BENCHMARK(BM_ExportBesideCat)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
