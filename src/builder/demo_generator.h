#pragma once
// `zorvik-build demo`: writes a complete database folder of synthetic companies:
//   DIR/config/  10200.dcp, 10200.cmn, cat.dat, 10200.pki, 10200.pib, 10200.cki, 10200.cib,
//                10200.kc0 ... 10200.kc6 (column files, search/column_files.h)
//   DIR/data/    88001_000.dat, 88001_001.dat, ... (100,000 records each, the last fewer)
//   DIR/user/    empty
// The records come from demo_record_maker.h and go through writeDatabaseFolder
// (database_folder_writer.h), which numbers, indexes and scrambles them as the jobs would;
// the output is the same for a seed whatever the number of threads.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "builder/job_progress.h"

namespace zorvik {

struct DemoOptions {
    std::int64_t records = 0;
    std::uint64_t seed = 1;
    int threads = 0;  // record makers; 0 chooses from the machine
    int recordsPerFile = 100000;
    std::uint32_t base = kDefaultNumberingBase;
    std::vector<MajorCategory> catalogue;              // GBK; empty: the built-in catalogue
    std::atomic<std::int64_t>* recordsDone = nullptr;  // optional: records written so far
};

// The name of demo data file `fileNo`: "88001_000.dat", "88001_001.dat", ...
std::string demoDataFileName(int fileNo);

// Builds the folder. `dir` may exist, but its data/ folder must be empty or absent.
// Returns 0, or -1 with `error` (UTF-8) saying why; a failed build leaves what it wrote.
// Progress (job_progress.h): files = current data file, records = record index in it,
// keywords = index keys written. One build at a time per process.
int buildDemoDatabase(const std::string& dir, const DemoOptions& options, std::string& error);

}  // namespace zorvik
