#pragma once
// The in-memory search index: the industry catalogue, both key tables (read whole at
// start-up and kept for the life of the program) and the paths of both block files.
// Blocks are read from the block files on demand and belong to the caller.
// Load on the user-interface thread before any search runs; afterwards the lookups and
// block reads are safe from any thread.
#include <cstdint>
#include <string>

#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "search/index_format.h"

namespace zorvik {

// An unscrambled key table file.
struct KeyTable {
    HeapBytes image;
    std::int64_t size = 0;
    std::int32_t count = 0;  // entries; 0 when the file says a negative number

    // Takes ownership of an unscrambled image; false when it cannot hold the entry count
    // at offset 12 or its entries reach past its end.
    bool parse(HeapBytes bytes, std::int64_t length);
    const IndexKeyEntry* entry(int i) const;
};

// In this order: the catalogue (code 107), the industry key table config/10200.cki (108),
// the industry block path, the region key table config/10200.pki (109), the region block
// path, all under the database folder `folder`. 0 and indexLoaded() true on success; -1 with the
// code recorded on the first failure. A key table file that is missing, empty, too short
// for its count or whose count reaches past its end is unreadable.
int loadSearchIndex(const std::string& folder);
bool indexLoaded();

const KeyTable& regionKeyTable();
const KeyTable& industryKeyTable();
const std::string& regionBlockPath();
const std::string& industryBlockPath();

// The first entry whose key equals `key` as NUL-terminated byte strings (exact; a stored
// key without NUL counts all 32 bytes), or null. The pointer lives as long as the table.
const IndexKeyEntry* findIndexKey(const KeyTable& table, const std::string& key);

// Reads the block `entry` points to from `blockPath` as a locator list of exactly
// blockSize bytes: the header and (blockSize - 40) / 12 locators. Returns the first
// locator (release with freeLocatorList), or null when the size is not 40 + 12 * n, the
// block does not lie wholly inside the file, the read fails, memory runs out, or the
// header does not repeat the entry's offset, size and key.
RecordLocator* readIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry);

// Forgets everything loaded, the industry catalogue too (resetProcessStateForTest, and
// tests that load again).
void resetSearchIndexForTest();

}  // namespace zorvik
