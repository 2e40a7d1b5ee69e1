/*
 * Lays out both files of an index in memory and then writes them. A first pass checks the keys and
 * adds up the sizes, so refused input leaves both files untouched and the second pass fills
 * buffers of exactly the right size. A running offset ties the two files together: a table entry
 * and the header of its block carry the same offset and size.
 */
#include "builder/index_file_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "db/scrambled_file_io.h"
#include "search/index_format.h"

namespace zorvik {
namespace {

// putKey copies without a bounds check, so a key must pass here first. A NUL at the end of a key
// could not be told from the slot's zero padding.
bool isValidKey(const std::string& key) {
    return !key.empty() && key.size() <= static_cast<std::size_t>(kMaxNameBytes) &&
           key.find('\0') == std::string::npos;
}

// Clears the whole slot before copying, so the bytes behind a short key are zeros and not
// leftovers from the stack.
void putKey(char (&slot)[kNameSlotWidth], const std::string& key) {
    std::memset(slot, 0, sizeof slot);
    std::memcpy(slot, key.data(), key.size());
}

}  // namespace

int writeIndexFiles(const std::string& keyTablePath, const std::string& blockPath,
                    const std::vector<std::pair<std::string, std::vector<RecordLocator>>>& keys) {
    // Summed in 64 bits so that a total past the 32-bit limit is seen by the check below instead
    // of wrapping round to a small number.
    std::uint64_t blockBytes = 0;
    for (const auto& [key, locators] : keys) {
        if (!isValidKey(key)) return -1;
        blockBytes += kLocatorListHeaderSize +
                      sizeof(RecordLocator) * static_cast<std::uint64_t>(locators.size());
    }
    const std::uint64_t tableBytes =
        kKeyTableEntriesOffset + sizeof(IndexKeyEntry) * static_cast<std::uint64_t>(keys.size());
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    // Passing this check makes the later casts of offsets, sizes and the key count lossless.
    if (blockBytes > kLimit || tableBytes > kLimit ||
        keys.size() > static_cast<std::size_t>(INT32_MAX))
        return -1;

    std::vector<unsigned char> table(static_cast<std::size_t>(tableBytes), 0);
    std::vector<unsigned char> blocks(static_cast<std::size_t>(blockBytes), 0);
    const std::int32_t count = static_cast<std::int32_t>(keys.size());
    std::memcpy(table.data() + kKeyTableCountOffset, &count, sizeof count);

    std::uint32_t offset = 0;
    // The caller's lists are const, so each is sorted and flagged in this copy, whose storage is
    // reused from key to key.
    std::vector<RecordLocator> sorted;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto& [key, locators] = keys[k];
        const auto size = static_cast<std::uint32_t>(kLocatorListHeaderSize +
                                                     sizeof(RecordLocator) * locators.size());

        IndexKeyEntry entry;
        putKey(entry.key, key);
        entry.blockOffset = offset;
        entry.blockSize = size;
        std::memcpy(table.data() + kKeyTableEntriesOffset + k * sizeof(IndexKeyEntry), &entry,
                    sizeof entry);

        IndexBlockHeader header;
        putKey(header.key, key);
        header.blockOffset = offset;
        header.blockSize = size;
        std::memcpy(blocks.data() + offset, &header, sizeof header);

        sorted = locators;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const RecordLocator& a, const RecordLocator& b) {
                             // As signed numbers, 0xFFFFFFFF is -1 and sorts before 0.
                             return static_cast<std::int32_t>(a.recordNo) <
                                    static_cast<std::int32_t>(b.recordNo);
                         });
        for (RecordLocator& loc : sorted) loc.liveFlag = 1;
        // A key without locators still gets its header; the copy is skipped because an empty
        // vector's data() may be null.
        if (!sorted.empty())
            std::memcpy(blocks.data() + offset + kLocatorListHeaderSize, sorted.data(),
                        sizeof(RecordLocator) * sorted.size());
        offset += size;
    }

    // The blocks go first: if this write fails, the key table file has not been touched.
    if (!writeWholeScrambled(blockPath, blocks.data(), static_cast<std::int64_t>(blocks.size())))
        return -1;
    if (!writeWholeScrambled(keyTablePath, table.data(), static_cast<std::int64_t>(table.size())))
        return -1;
    return 0;
}

}  // namespace zorvik
