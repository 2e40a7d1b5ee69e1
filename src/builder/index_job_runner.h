#pragma once
// What the region and the industry index jobs share: scan the numbered data files into an
// index builder, write its key table and block file, and report the end as the jobs do
// ("done", "GetFileData fail.", "WriteFile fail.", "malloc fail." when memory runs out).
// Both jobs also write the column files of the keyword searches (search/column_files.h)
// into the config folder, from the same plain files, scrambled as the data files will be.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "builder/index_image_builder.h"
#include "builder/job_progress.h"
#include "builder/numbered_file_scan.h"
#include "platform/ui_port.h"

namespace zorvik {

// `makeIndex()` makes the builder (with addRecord(ordinal, record), keyCount() and
// write(dir, locators)); it runs inside the out-of-memory guard. The end is reported on
// `ui`, the files, records and keys written on `progress`. Returns 0 or -1.
// The column files for the database these plain data files make (file k being fileNo k,
// `locators` as the index image job builds them), written into `configDir`. 0 or -1.
int writeColumnFilesFromPlainFiles(const std::vector<std::string>& dataFiles,
                                   const std::string& configDir,
                                   const std::vector<RecordLocator>& locators);

template <typename MakeIndex>
int runIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir,
                MakeIndex makeIndex, platform::MessageSink& ui, JobProgress& progress) {
    try {
        auto index = makeIndex();
        IndexImageBuilder table;
        if (scanNumberedFiles(dataFiles, table, progress,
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
        progress.keywords = keys;
        if (writeColumnFilesFromPlainFiles(dataFiles, configDir, table.locators()) != 0) {
            ui.showMessage("WriteFile fail.");
            return -1;
        }
        ui.showMessage("done");
        return 0;
    } catch (const std::bad_alloc&) {
        ui.showMessage("malloc fail.");
        return -1;
    }
}

}  // namespace zorvik
