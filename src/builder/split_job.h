#pragma once
// "分割数据文件": gathers the 872-byte raw records of the listed files (each read whole and
// unscrambled, in list order) into chunks of 100,000 records and writes each chunk,
// scrambled, as `outputFolder`/chunk_0000.raw, chunk_0001.raw, ... (four digits, more past
// 9999). The last chunk holds the remaining records; a file's trailing bytes past its last
// whole raw record are ignored. Only one chunk buffer is held at a time.
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

inline constexpr int kRawRecordSize = 872;
inline constexpr int kSplitChunkRecords = 100000;

// The path of chunk `n` in `outputFolder`.
std::string splitChunkPath(const std::string& outputFolder, int n);

// Returns 0 after "done"; -1 after "malloc fail.", "GetFileData fail." or, when a chunk
// cannot be written, "WriteFile fail." (chunks written before stay). `recordsPerChunk` is
// 100,000 in the product; tests may pass a smaller size. Progress: files = index of the
// current file, records = raw record index inside it, keywords = chunks written, in
// `progress`.
int runSplitJob(const std::vector<std::string>& files, const std::string& outputFolder,
                platform::MessageSink& ui, JobProgress& progress,
                int recordsPerChunk = kSplitChunkRecords);

}  // namespace zorvik
