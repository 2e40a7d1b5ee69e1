#pragma once
// "添加数据记录序号和偏移值": numbers the records of plain (unscrambled) data files in list
// order: recordFlag 1, fileOffset its byte offset, recordNo consecutive from `base` across
// all files. Each file's trailing bytes past its last whole record are left alone.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

// Numbers one plain record in place: recordFlag 1, the given offset and number. The
// numbering job and the demo generator both number through this.
void numberRecord(unsigned char* record, std::uint32_t fileOffset, std::uint32_t recordNo);

// Returns 0 after showing "done", -1 after "GetFileData fail." (a file that cannot be
// opened, is empty or cannot be read) or "WriteFile fail." (files before the failing one
// stay numbered; the failing one may be numbered part of the way, its bytes otherwise
// intact). Files are rewritten in place in bounded chunks, never held whole. Progress (in
// `progress`): files = index of the current file, records = record index in it.
int runNumberingJob(const std::vector<std::string>& files, platform::MessageSink& ui,
                    JobProgress& progress, std::uint32_t base = kDefaultNumberingBase);

}  // namespace zorvik
