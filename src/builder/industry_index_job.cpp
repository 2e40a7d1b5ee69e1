/*
 * Loads the catalogue before touching the data files, then leaves scanning, writing and the final
 * message to runIndexJob.
 */
#include "builder/industry_index_job.h"

#include <new>

#include "builder/catalogue_file_reader.h"
#include "builder/index_job_runner.h"
#include "builder/industry_index_builder.h"
#include "platform/ui_port.h"

namespace zorvik {

int runIndustryIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir,
                        platform::MessageSink& ui, JobProgress& progress) {
    std::string dir = configDir;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::vector<MajorCategory> catalogue;
    // This read runs before runIndexJob's own out-of-memory guard, so it needs one here.
    try {
        if (readCatalogueFile(dir + "/cat.dat", catalogue) != 0) {
            ui.showMessage("GetFileData fail.");
            return -1;
        }
    } catch (const std::bad_alloc&) {
        ui.showMessage("malloc fail.");
        return -1;
    }
    // The lambda may hold `catalogue` by reference because runIndexJob calls it before returning.
    return runIndexJob(
        dataFiles, dir, [&] { return IndustryIndexBuilder(catalogue); }, ui, progress);
}

}  // namespace zorvik
