/*
 * Passes the shared index job runner a factory instead of a builder, so the runner decides when
 * the RegionIndexBuilder, with its keys, is made.
 */
#include "builder/region_index_job.h"

#include "builder/index_job_runner.h"
#include "builder/region_index_builder.h"

namespace zorvik {

int runRegionIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir,
                      platform::MessageSink& ui, JobProgress& progress) {
    return runIndexJob(
        dataFiles, configDir, [] { return RegionIndexBuilder(); }, ui, progress);
}

}  // namespace zorvik
