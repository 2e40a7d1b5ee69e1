/*
 * Loads both files whole, then walks the key table, where each entry gives the offset and size of
 * one block. Problems are collected as text in faults instead of being thrown or asserted, so
 * callers check faults before relying on the rest. Only an unreadable key table ends the read
 * early. A block that fails its bounds check leaves its key in keys but adds no list. Keys keep
 * their stored encoding.
 */
#pragma once
// Reads a written search index back (key table and block file, unscrambled) for the
// builder tests, checking each block against its entry as the search does.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "search/index_format.h"

namespace zorvik::testing {

struct IndexContents {
    std::vector<std::string> keys;                             // in table order
    std::map<std::string, std::vector<RecordLocator>> blocks;  // by key
    std::vector<std::string> faults;                           // what is wrong, if anything
};

inline IndexContents readIndexContents(const std::string& keyTablePath,
                                       const std::string& blockPath) {
    IndexContents c;
    std::int64_t tableSize = 0, blockSize = 0;
    HeapBytes table = readWholeScrambled(keyTablePath, tableSize);
    HeapBytes blocks = readWholeScrambled(blockPath, blockSize);
    if (!table || tableSize < kKeyTableEntriesOffset) {
        c.faults.push_back("key table unreadable");
        return c;
    }
    std::int32_t count;
    std::memcpy(&count, table.get() + kKeyTableCountOffset, 4);
    // Computed in 64 bits so a large count cannot wrap. Three entries must end exactly 120 bytes
    // after the entries offset.
    if (kKeyTableEntriesOffset + std::int64_t{40} * count != tableSize)
        c.faults.push_back("entry count does not fit the file");
    // The size test keeps the loop inside the table when the count is too high.
    for (std::int32_t k = 0; k < count && kKeyTableEntriesOffset + 40 * (k + 1) <= tableSize; ++k) {
        IndexKeyEntry e;
        std::memcpy(&e, table.get() + kKeyTableEntriesOffset + 40 * k, sizeof e);
        const std::string key = fieldText(e.key, sizeof e.key);
        c.keys.push_back(key);
        if (c.blocks.count(key)) c.faults.push_back("key twice: " + key);
        // Negative for a size that fits no block. A 40-byte block is a header alone, and 64 bytes
        // hold two 12-byte locators.
        const std::int64_t n = locatorCountOfBlock(e.blockSize);
        if (n < 0 ||
            std::int64_t{e.blockOffset} + e.blockSize > std::max<std::int64_t>(blockSize, 0) ||
            !blocks) {
            c.faults.push_back("block outside the file: " + key);
            continue;
        }
        IndexBlockHeader h;
        std::memcpy(&h, blocks.get() + e.blockOffset, sizeof h);
        if (fieldText(h.key, sizeof h.key) != key || h.blockOffset != e.blockOffset ||
            h.blockSize != e.blockSize)
            c.faults.push_back("block header does not repeat its entry: " + key);
        std::vector<RecordLocator>& list = c.blocks[key];
        list.resize(static_cast<std::size_t>(n));
        // An empty vector may have a null data pointer, so nothing is copied for an empty block.
        if (n > 0)
            std::memcpy(list.data(), blocks.get() + e.blockOffset + 40,
                        static_cast<std::size_t>(n) * 12);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].liveFlag != 1) c.faults.push_back("liveFlag not 1 under " + key);
            // Numbers are compared as signed, and equal neighbours count as a fault too.
            if (i > 0 && static_cast<std::int32_t>(list[i - 1].recordNo) >=
                             static_cast<std::int32_t>(list[i].recordNo))
                c.faults.push_back("block not strictly ascending: " + key);
        }
    }
    return c;
}

}  // namespace zorvik::testing
