#pragma once
// Writes a complete database folder from records handed in by a source:
//   DIR/config/  10200.dcp, 10200.cmn, cat.dat, 10200.pki, 10200.pib, 10200.cki, 10200.cib
//   DIR/data/    88001_000.dat, 88001_001.dat, ... (recordsPerFile records each, the last fewer)
//   DIR/user/    empty
// Records are made in batches on several threads, numbered from the base with numberRecord,
// indexed by the builders the jobs use (IndexImageBuilder, RegionIndexBuilder,
// IndustryIndexBuilder) and scrambled with scrambleBytes, so every file holds exactly the
// bytes that running the numbering, index image, region index, industry index and
// scrambling jobs over the plain data files would give. No data file is held in memory:
// batches are written as they are made, in order, so the output depends on the source only,
// whatever the number of threads. Used by `demo` and `import`.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "builder/industry_rule.h"
#include "builder/job_progress.h"
#include "builder/region_rule.h"
#include "db/company_record.h"

namespace zorvik {

// Where the records come from. make() runs on several threads at once, each call with a
// different ordinal; it must depend on the ordinal only.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // Overwrites `record` with company `ordinal` (0-based, not yet numbered) and says where
    // it is filed: `region` and `industry`, normally regionOfRecord / rule.classifyRecord
    // of the record itself.
    virtual void make(std::int64_t ordinal, CompanyRecord& record, RecordRegion& region,
                      RecordIndustry& industry, const IndustryRule& rule) const = 0;
};

struct FolderWriteOptions {
    std::int64_t records = 0;
    int threads = 0;  // record makers; 0 chooses from the machine
    int recordsPerFile = 100000;
    std::uint32_t base = kDefaultNumberingBase;
    std::vector<MajorCategory> catalogue;              // GBK; empty: the built-in catalogue
    std::atomic<std::int64_t>* recordsDone = nullptr;  // optional: records written so far
    JobProgress* progress = nullptr;  // optional: the counters the build reports into
};

// The name of data file `fileNo`: "88001_000.dat", "88001_001.dat", ...
std::string databaseDataFileName(int fileNo);

// Builds the folder. `dir` may exist, but its data/ folder must be empty or absent.
// Returns 0, or -1 with `error` (UTF-8) saying why; a failed build leaves what it wrote.
// Progress (job_progress.h, into options.progress when given): files = current data file,
// records = record index in it, keywords = index keys written.
int writeDatabaseFolder(const std::string& dir, const RecordSource& source,
                        const FolderWriteOptions& options, std::string& error);

}  // namespace zorvik
