#pragma once
// "创建通用索引块文件": builds the description and locator images from numbered plain data
// files and saves them, scrambled, as `configDir`/10200.dcp and `configDir`/10200.cmn.
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

// Returns 0 after "done"; -1 after "GetFileSize fail.", "malloc pIndexBuffer fail." or
// "GetFileData fail.". Data file k of the list becomes name-table slot k. Progress (in
// `progress`): files = index of the current file, records = record index in it.
int runIndexImageJob(const std::vector<std::string>& files, const std::string& configDir,
                     platform::MessageSink& ui, JobProgress& progress);

}  // namespace zorvik
