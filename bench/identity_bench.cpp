// The company database's identity on a real database folder (ZORVIK_BENCH_DB, e.g. a
// 1,000,000-record demo database), as joining and every start with a team read it: the
// description and locator files whole, 16 blocks of each data file. Warm (files cached) and
// cold (only the files read evicted from the page cache first).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/database_files.h"
#include "db/database_identity.h"
#include "db/scrambled_file_io.h"

namespace zorvik {
namespace {

const char* benchDatabase(benchmark::State& state) {
    const char* dir = std::getenv("ZORVIK_BENCH_DB");
    if (dir == nullptr) state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
    return dir;
}

// The files readDatabaseIdentity reads.
std::vector<std::string> identityFiles(const std::string& dir) {
    std::vector<std::string> files{dir + kDescriptionTail, dir + kLocatorFileTail};
    DatabaseDescription description;
    std::int64_t size = 0;
    HeapBytes d = readWholeScrambled(dir + kDescriptionTail, size);
    if (d && description.parse(std::move(d), size))
        for (int k = 0; k < description.slotCount(); ++k)
            if (description.isPlainFileName(k))
                files.push_back(dir + kDataFolderTail + description.fileName(k));
    return files;
}

void evict(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void BM_DatabaseIdentity_Warm(benchmark::State& state) {
    const char* dir = benchDatabase(state);
    if (dir == nullptr) return;
    for (auto _ : state) {
        auto id = readDatabaseIdentity(dir);
        if (!id) state.SkipWithError("cannot read the database's identity");
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_DatabaseIdentity_Warm)->Unit(benchmark::kMillisecond);

void BM_DatabaseIdentity_Cold(benchmark::State& state) {
    const char* dir = benchDatabase(state);
    if (dir == nullptr) return;
    const std::vector<std::string> files = identityFiles(dir);
    for (auto _ : state) {
        state.PauseTiming();
        evict(files);
        state.ResumeTiming();
        auto id = readDatabaseIdentity(dir);
        if (!id) state.SkipWithError("cannot read the database's identity");
        benchmark::DoNotOptimize(id);
    }
    state.counters["data_files"] = static_cast<double>(files.size() - 2);
}
BENCHMARK(BM_DatabaseIdentity_Cold)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
