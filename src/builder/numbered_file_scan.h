#pragma once
// Reads numbered plain data files in list order, in bounded chunks, for the jobs that
// index them: every whole record gets its locator in `table` (file k of the list being
// fileNo k) and is handed to `visit` with its ordinal, its position in `table`.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/index_image_builder.h"
#include "builder/job_progress.h"

namespace zorvik {

// Returns 0, or -1 at the first file that cannot be read whole (missing, unreadable or
// empty). Progress (in `progress`): files = index of the current file, records = record index
// in it.
int scanNumberedFiles(
    const std::vector<std::string>& files, IndexImageBuilder& table, JobProgress& progress,
    const std::function<void(std::uint32_t ordinal, const unsigned char* record)>& visit);

}  // namespace zorvik
