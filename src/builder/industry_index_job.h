#pragma once
// "创建行业索引文件" (index job kind 1): reads the industry catalogue `configDir`/cat.dat,
// then numbered plain data files in list order (file k is fileNo k), and writes the
// industry index, `configDir`/10200.cki and 10200.cib, scrambled. Which major and minor
// category a record belongs to is read from its mainIndustry (builder/industry_rule.h).
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

inline constexpr int kIndustryIndexJobKind = 1;

// Returns 0 after "done"; -1 after "GetFileData fail." (cat.dat or a data file cannot be
// read, or cat.dat is malformed) or "WriteFile fail." or "malloc fail.". Progress: files, records,
// and keywords = the number of keys written, in `progress`. Any thread.
int runIndustryIndexJob(const std::vector<std::string>& dataFiles, const std::string& configDir,
                        platform::MessageSink& ui, JobProgress& progress);

}  // namespace zorvik
