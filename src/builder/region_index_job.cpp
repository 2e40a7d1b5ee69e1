#include "builder/region_index_job.h"

#include <new>

#include "builder/index_image_builder.h"
#include "builder/job_progress.h"
#include "builder/numbered_file_scan.h"
#include "builder/region_index_builder.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

int runJob(const std::vector<std::string>& dataFiles, const std::string& configDir) {
    platform::MessageSink& ui = platform::messages();
    IndexImageBuilder table;
    RegionIndexBuilder index;
    if (scanNumberedFiles(dataFiles, table,
                          [&](std::uint32_t ordinal, const unsigned char* record) {
                              index.addRecord(ordinal, record);
                          }) != 0) {
        ui.showMessage("GetFileData fail.");
        return -1;
    }
    const auto keys = static_cast<std::int32_t>(index.keyCount());
    if (index.write(configDir, table.locators()) != 0) {
        ui.showMessage("WriteFile fail.");
        return -1;
    }
    builderProgress().keywords = keys;
    ui.showMessage("done");
    return 0;
}

}  // namespace

int runRegionIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir) {
    try {
        return runJob(dataFiles, configDir);
    } catch (const std::bad_alloc&) {
        platform::messages().showMessage("malloc fail.");
        return -1;
    }
}

}  // namespace zorvik
