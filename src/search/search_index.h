#pragma once
// The in-memory search index: the industry catalogue, both key tables (read whole at
// start-up and kept for the life of the program) and the paths of both block files.
// Blocks are read from the block files on demand: copied out (readIndexBlock, the caller's)
// or looked at where they lie in the block file's read-only mapping (viewIndexBlock).
// Load on the user-interface thread before any search runs; afterwards the lookups and
// block reads are safe from any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/mapped_file.h"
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

// Locators as they lie in a file: 12-byte images, every byte XORed with `key` (0 for plain
// bytes in memory). Read through recordNo and at; the bytes stay valid while `keep` holds.
struct LocatorSpan {
    const unsigned char* bytes = nullptr;
    std::int64_t count = 0;
    std::uint8_t key = 0;
    std::shared_ptr<const platform::ReadOnlyMapping> keep;

    std::int32_t recordNo(std::int64_t i) const {
        std::uint32_t v;
        __builtin_memcpy(&v, bytes + 12 * i, 4);
        return static_cast<std::int32_t>(v ^ (0x01010101u * key));
    }
    RecordLocator at(std::int64_t i) const {
        RecordLocator r;
        copyTo(i, 1, &r);
        return r;
    }
    // Unscrambles `n` locators from `i` on into `out`.
    void copyTo(std::int64_t i, std::int64_t n, RecordLocator* out) const;
};

// The block `entry` points to, as it lies in `blockPath`'s read-only mapping, checked as
// readIndexBlock checks it (the same failures give false). The file is mapped on first use
// and mapped again when its name stands for another file (replaced, rewritten); a missing
// file or a FIFO fails. Any thread.
bool viewIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry, LocatorSpan& out);

// Forgets everything loaded, the industry catalogue and the block files' mappings too
// (resetProcessStateForTest, and tests that load again).
void resetSearchIndexForTest();

}  // namespace zorvik
