#pragma once
// Writes one search index: its key table file and its block file, both scrambled, in the
// layouts of search/index_format.h. Used by the demo database generator and by tests.
#include <string>
#include <utility>
#include <vector>

#include "db/company_record.h"

namespace zorvik {

// Writes, for every key in the given order, one key table entry and one block. Each
// block's locators are sorted ascending by recordNo (compared as signed 32-bit numbers,
// equal numbers keeping their order) and stored with liveFlag 1; the block header
// repeats the entry's key, offset and size. Blocks follow each other from offset 0.
// Returns 0; -1 when a key is empty, longer than 31 bytes or holds a NUL byte, when the
// files would pass 4 GiB, or when a file cannot be written (either file may then be
// incomplete).
int writeIndexFiles(const std::string& keyTablePath, const std::string& blockPath,
                    const std::vector<std::pair<std::string, std::vector<RecordLocator>>>& keys);

}  // namespace zorvik
