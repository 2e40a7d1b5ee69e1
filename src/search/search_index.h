#pragma once
// The in-memory search index: the industry catalogue, both key tables (read whole at
// start-up and kept for the life of the object) and the paths of both block files.
// Blocks are read from the block files on demand: copied out (readIndexBlock, the caller's)
// or looked at where they lie in the block file's read-only mapping (viewIndexBlock).
// The workspace holds one for its database folder. Load on the user-interface thread before
// any search runs; afterwards the lookups and block reads are safe from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/company_record.h"
#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "platform/mapped_file.h"
#include "search/index_format.h"
#include "search/industry_catalogue.h"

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

// The first entry whose key equals `key` as NUL-terminated byte strings (exact; a stored
// key without NUL counts all 32 bytes), or null. The pointer lives as long as the table.
const IndexKeyEntry* findIndexKey(const KeyTable& table, const std::string& key);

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

class SearchIndex {
  public:
    // In this order: the catalogue (code 107), the industry key table config/10200.cki (108),
    // the industry block path, the region key table config/10200.pki (109), the region block
    // path, all under the database folder `folder`. 0 and loaded() true on success; -1 with
    // the code recorded in `errors` on the first failure. A key table file that is missing, empty,
    // too short for its count or whose count reaches past its end is unreadable. Forgets the block
    // files' mappings of an earlier load.
    int load(const std::string& folder, ErrorSlot& errors);
    bool loaded() const { return loaded_; }

    // The industry catalogue loaded with the index.
    const IndustryCatalogue& catalogue() const { return catalogue_; }
    const KeyTable& regionKeyTable() const { return regionKeys_; }
    const KeyTable& industryKeyTable() const { return industryKeys_; }
    const std::string& regionBlockPath() const { return regionBlocks_; }
    const std::string& industryBlockPath() const { return industryBlocks_; }

    // The block `entry` points to, as it lies in `blockPath`'s read-only mapping, checked as
    // readIndexBlock checks it (the same failures give false). The file is mapped on first
    // use and mapped again when its name stands for another file (replaced, rewritten); a
    // missing file or a FIFO fails. Any thread.
    bool viewIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry,
                        LocatorSpan& out) const;

    // Reads the block `entry` points to from `blockPath` as a locator list of exactly
    // blockSize bytes: the header and (blockSize - 40) / 12 locators. Returns the first
    // locator (release with freeLocatorList), or null when the size is not 40 + 12 * n, the
    // block does not lie wholly inside the file, the read fails, memory runs out, or the
    // header does not repeat the entry's offset, size and key. Any thread.
    RecordLocator* readIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry) const;

    // Maps both block files now, as their first use would, and has them read into the page
    // cache ahead (ReadOnlyMapping::readAhead), so the first quick search finds them mapped
    // and in memory. Run off the GUI thread after the first page; a file that cannot be
    // mapped is left to the search, which reports it. Any thread.
    void mapBlockFilesAhead() const;

  private:
    std::shared_ptr<const platform::ReadOnlyMapping> mappedBlockFile(const std::string& path) const;
    void forgetBlockFileMaps();

    bool loaded_ = false;
    IndustryCatalogue catalogue_;
    KeyTable regionKeys_;
    KeyTable industryKeys_;
    std::string regionBlocks_;
    std::string industryBlocks_;
    // The block files' mappings by path, each kept while its path names the file mapped.
    mutable std::mutex mapsMutex_;
    mutable std::vector<std::pair<std::string, std::shared_ptr<const platform::ReadOnlyMapping>>>
        maps_;
};

}  // namespace zorvik
