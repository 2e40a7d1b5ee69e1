#pragma once
// "开始加密数据文件": scrambles every byte of each listed file with the file key, in list
// order. Each file is streamed in bounded chunks into a temporary file beside it
// (name + ".scrambling"), synced and renamed over the original, so a file is either wholly
// scrambled or left as it was.
#include <cstddef>
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

namespace zorvik {

// Scrambles `length` bytes in place with the file key (the same operation as every
// scrambled write; used by the demo database generator as well).
void scrambleBytes(unsigned char* bytes, std::size_t length);

// Returns 0 after "DONE"; -1 after "Do_GetFileData pViewDozudEVRecord fail." (a file that
// cannot be opened, is empty or cannot be read) or "WriteFile fail." (the scrambled copy
// could not be written or renamed; the original stays). Files before the failing one stay
// scrambled. Progress: files = index of the current file, records = index of the last
// whole 6176-byte record scrambled so far in it, in `progress`. Any thread (the page runs it on
// one).
int runScrambleJob(const std::vector<std::string>& files, platform::MessageSink& ui,
                   JobProgress& progress);

}  // namespace zorvik
