#pragma once
// "创建省市索引文件" (index job kind 3): reads numbered plain data files in list order
// (file k is fileNo k, as in the index image job) and writes the region index,
// `configDir`/10200.pki and 10200.pib, scrambled. Which province and city a record
// belongs to is read from its address (builder/region_rule.h).
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

inline constexpr int kRegionIndexJobKind = 3;

// Returns 0 after "done"; -1 after "GetFileData fail." (a data file cannot be read) or
// "WriteFile fail." or "malloc fail." (an index file cannot be written). Progress: files, records,
// and keywords = the number of keys written, in `progress`. Any thread (the page runs it on
// one).
int runRegionIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir,
                      platform::MessageSink& ui, JobProgress& progress);

}  // namespace zorvik
