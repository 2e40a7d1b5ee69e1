// Demo database build speed against copying the same bytes with cp, and peak memory.
//
//   builder_bench                         1,000,000 records (ZORVIK_BENCH_RECORDS to change)
//   ZORVIK_BENCH_BIG=1 builder_bench --benchmark_filter=Big
//                                         also the shipped size, 5,076,178 records
//                                         (ZORVIK_BENCH_BIG_RECORDS to change; needs ~32 GB)
// Databases are written below ZORVIK_BENCH_DIR (default: the working directory) and
// removed afterwards. Each build runs in a child process, so its peak resident set is
// its own (wait4's rusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "builder/demo_generator.h"

namespace {

namespace fs = std::filesystem;

// An unset or empty variable gives `fallback`. Other text goes through atoll, so "250000" gives
// 250000 and text with no leading number gives 0, not the fallback.
std::int64_t envNumber(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

// A relative base stays relative to the working directory. The forked child inherits that
// directory, so both processes reach the same folder.
std::string benchDir(const std::string& leaf) {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    return (fs::path(base && *base ? base : ".") / leaf).string();
}

struct ChildRun {
    // Stays false unless the child was reaped and exited with 0, so a failed fork or a death by
    // signal counts as a failed build too.
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Builds a demo database of `records` in a child process.
ChildRun buildInChild(const std::string& dir, std::int64_t records) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child leaves through _Exit, which runs no static destructors or atexit handlers and does
    // not flush stdio buffers copied from the parent. Only the exit status gets back, so the error
    // text is printed here.
    if (pid == 0) {
        zorvik::DemoOptions o;
        o.records = records;
        std::string error;
        const int rc = zorvik::buildDemoDatabase(dir, o, error);
        if (rc != 0) std::fprintf(stderr, "demo failed: %s\n", error.c_str());
        std::_Exit(rc == 0 ? 0 : 1);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // For example, 2,097,152 kB becomes 2048 MiB.
        run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    }
    // Covers the fork, the build and the child's exit, but not data still waiting in the page
    // cache; callers add syncSeconds() for that.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// sync() covers every file system, so unwritten data of other programs lengthens this time as
// well.
double syncSeconds() {
    const auto start = std::chrono::steady_clock::now();
    ::sync();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns -1 when the command fails. `to` must not exist beforehand, or cp -r would put the copy
// inside it. The time includes starting the shell and cp.
double copySeconds(const std::string& from, const std::string& to) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cp -r '" + from + "' '" + to + "'";
    const int rc = std::system(command.c_str());
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? secs : -1;
}

void BM_DemoBuildVersusCopy(benchmark::State& state) {
    const std::int64_t records = envNumber("ZORVIK_BENCH_RECORDS", 1000000);
    const std::string dir = benchDir("builder-bench-demo"), copy = benchDir("builder-bench-copy");
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::remove_all(copy);
        const ChildRun build = buildInChild(dir, records);
        if (!build.ok) {
            state.SkipWithError("demo build failed");
            break;
        }
        // Both timed once with the program's own end and once until the bytes are on disk.
        const double demoSynced = build.seconds + syncSeconds();
        // The sync just before has already written out the demo's pages, so the sync after the
        // copy is not charged for them.
        const double cp = copySeconds(dir, copy);
        const double cpSynced = cp + syncSeconds();
        state.SetIterationTime(build.seconds);
        state.counters["records"] = static_cast<double>(records);
        state.counters["demo_s"] = build.seconds;
        state.counters["cp_s"] = cp;
        state.counters["demo_per_cp"] = cp > 0 ? build.seconds / cp : 0;
        state.counters["demo_synced_s"] = demoSynced;
        state.counters["cp_synced_s"] = cpSynced;
        // Tests `cp`, not `cpSynced`: a failed copy's -1 plus a 3 s sync would give 2 and pass for
        // a real time.
        state.counters["synced_demo_per_cp"] = cp > 0 ? demoSynced / cpSynced : 0;
        state.counters["peak_MiB"] = build.peakMiB;
        // Computed from the record count at 6176 bytes each, not measured: 1,000,000 records give
        // 6.176.
        state.counters["GB_written"] = static_cast<double>(records) * 6176 / 1e9;
    }
    // Also reached by the `break` after a failed build, so a partial database is removed as well.
    fs::remove_all(dir);
    fs::remove_all(copy);
}
BENCHMARK(BM_DemoBuildVersusCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_BigDatabasePeakMemory(benchmark::State& state) {
    if (envNumber("ZORVIK_BENCH_BIG", 0) == 0) {
        state.SkipWithError(
            "set ZORVIK_BENCH_BIG=1 to build the 5,076,178-record database (about 32 GB)");
        // After SkipWithError the loop makes no pass, so nothing is built.
        for (auto _ : state) {
        }
        return;
    }
    const std::int64_t records = envNumber("ZORVIK_BENCH_BIG_RECORDS", 5076178);
    const std::string dir = benchDir("builder-bench-big");
    for (auto _ : state) {
        fs::remove_all(dir);
        const ChildRun build = buildInChild(dir, records);
        if (!build.ok) {
            state.SkipWithError("demo build failed");
            break;
        }
        state.SetIterationTime(build.seconds);
        state.counters["records"] = static_cast<double>(records);
        state.counters["demo_s"] = build.seconds;
        // The sync runs as this counter is set, after the iteration time was recorded, so it does
        // not enter the reported time.
        state.counters["demo_synced_s"] = build.seconds + syncSeconds();
        state.counters["peak_MiB"] = build.peakMiB;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_BigDatabasePeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
