/*
 * Loads the key tables of the search index and hands out the blocks of record locators they point
 * to. A lookup takes two steps: findIndexKey gives the entry for a name, then viewIndexBlock finds
 * that entry's block in the mapped file and checks it, or readIndexBlock copies it out. Block
 * files are mapped on demand and shared through maps_, which mapsMutex_ guards. A span holds a
 * reference to its mapping, so it outlives a remapping or a new load.
 */
#include "search/search_index.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "db/error_slot.h"
#include "db/locator_list.h"
#include "db/startup_errors.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/xor_copy.h"

namespace zorvik {
namespace {

std::size_t keyLength(const char* key) {
    const void* nul = std::memchr(key, 0, kNameSlotWidth);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - key) : kNameSlotWidth;
}

// Lengths are compared first, so a stored "ab" does not match a wanted "abc", and memcmp never
// goes past the 32 bytes of the slot.
bool sameKey(const char* stored, const std::string& wanted) {
    const std::size_t wantedLength = std::strlen(wanted.c_str());  // up to its first NUL
    return keyLength(stored) == wantedLength &&
           std::memcmp(stored, wanted.data(), wantedLength) == 0;
}

int loadKeyTable(const std::string& folder, const char* tail, KeyTable& table) {
    std::int64_t size = 0;
    HeapBytes bytes = readWholeScrambled(platform::pathUnder(folder, tail), size);
    return table.parse(std::move(bytes), size) ? 0 : -1;
}

}  // namespace

bool KeyTable::parse(HeapBytes bytes, std::int64_t length) {
    // Emptied first, so a failed parse leaves a table with no entries: entry() gives null and
    // findIndexKey finds nothing.
    image.reset();
    size = 0;
    count = 0;
    if (!bytes || length < kKeyTableEntriesOffset) return false;
    std::int32_t n = 0;
    std::memcpy(&n, bytes.get() + kKeyTableCountOffset, sizeof n);
    if (n < 0) n = 0;
    // Computed in 64 bits because the count comes from the file: with 32 key bytes per entry,
    // 67108864 entries already pass the 32-bit range. Bytes after the last entry are accepted.
    if (kKeyTableEntriesOffset +
            static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(IndexKeyEntry)) >
        length)
        return false;
    image = std::move(bytes);
    size = length;
    count = n;
    return true;
}

const IndexKeyEntry* KeyTable::entry(int i) const {
    if (!image || i < 0 || i >= count) return nullptr;
    return reinterpret_cast<const IndexKeyEntry*>(image.get() + kKeyTableEntriesOffset) + i;
}

// The mapping of the block file at `path`, made anew when the path now names another file;
// null when it cannot be mapped.
std::shared_ptr<const platform::ReadOnlyMapping> SearchIndex::mappedBlockFile(
    const std::string& path) const {
    // Held while the file is opened too, so two threads asking for the same path do not both map
    // it.
    std::lock_guard lock(mapsMutex_);
    auto slot = maps_.begin();
    while (slot != maps_.end() && slot->first != path) ++slot;
    if (slot != maps_.end() && slot->second->sameFileAs(path)) return slot->second;
    auto fresh = std::make_shared<platform::ReadOnlyMapping>();
    if (!fresh->open(path)) {
        // The stale mapping is dropped from the list, and the next call tries to open the file
        // again.
        if (slot != maps_.end()) maps_.erase(slot);
        return nullptr;
    }
    if (slot != maps_.end())
        slot->second = fresh;  // readers still holding the old one keep it mapped
    else
        maps_.emplace_back(path, fresh);
    return fresh;
}

void SearchIndex::mapBlockFilesAhead() const {
    if (!loaded_) return;
    // The lock is released when mappedBlockFile returns, so reading ahead does not hold up
    // searches on other threads.
    for (const std::string* path : {&regionBlocks_, &industryBlocks_})
        if (const auto file = mappedBlockFile(*path)) file->readAhead();
}

void SearchIndex::forgetBlockFileMaps() {
    std::lock_guard lock(mapsMutex_);
    maps_.clear();
}

int SearchIndex::load(const std::string& folder, ErrorSlot& errors) {
    // Set back to true only at the very end, so a load that fails halfway leaves the index marked
    // as not loaded.
    loaded_ = false;
    forgetBlockFileMaps();                                // a new load maps the block files afresh
    if (catalogue_.load(folder, errors) != 0) return -1;  // records kErrorCatalogue
    if (loadKeyTable(folder, kIndustryKeyTableTail, industryKeys_) != 0) {
        errors.record(kErrorIndustryKeyTable);
        return -1;
    }
    // Only the path is stored. A missing block file does not fail the load; it shows up when a
    // block is first viewed.
    industryBlocks_ = platform::pathUnder(folder, kIndustryBlockFileTail);
    if (loadKeyTable(folder, kRegionKeyTableTail, regionKeys_) != 0) {
        errors.record(kErrorRegionKeyTable);
        return -1;
    }
    regionBlocks_ = platform::pathUnder(folder, kRegionBlockFileTail);
    loaded_ = true;
    return 0;
}

const IndexKeyEntry* findIndexKey(const KeyTable& table, const std::string& key) {
    // A linear scan in table order, so the first of several equal keys wins.
    for (int i = 0; i < table.count; ++i) {
        const IndexKeyEntry* e = table.entry(i);
        if (sameKey(e->key, key)) return e;
    }
    return nullptr;
}

void LocatorSpan::copyTo(std::int64_t i, std::int64_t n, RecordLocator* out) const {
    // The range is not checked here: i + n must not exceed count. For i = 3 and n = 2, bytes 36 to
    // 59 are unscrambled.
    platform::xorCopy(out, bytes + 12 * i, static_cast<std::size_t>(12 * n), key);
}

bool SearchIndex::viewIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry,
                                 LocatorSpan& out) const {
    out = LocatorSpan{};
    // A size that is not 40 + 12 * n gives a negative count; 76 bytes hold (76 - 40) / 12 = 3
    // locators.
    const std::int64_t n = locatorCountOfBlock(entry.blockSize);
    if (n < 0) return false;
    std::shared_ptr<const platform::ReadOnlyMapping> file = mappedBlockFile(blockPath);
    if (!file) return false;
    const auto fileSize = static_cast<std::int64_t>(file->size());
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap and pass the test.
    if (fileSize <= 0 || static_cast<std::int64_t>(entry.blockOffset) + entry.blockSize > fileSize)
        return false;
    const std::uint8_t key = platform::settings().fileKey;
    const unsigned char* block = file->data() + entry.blockOffset;
    IndexBlockHeader header;
    platform::xorCopy(&header, block, sizeof header, key);
    // The header must repeat the entry, which catches a key table and a block file that do not
    // belong together. The stored key may fill its slot without a NUL, so its length is passed
    // explicitly.
    if (header.blockOffset != entry.blockOffset || header.blockSize != entry.blockSize ||
        !sameKey(header.key, std::string(entry.key, keyLength(entry.key))))
        return false;
    out.bytes = block + kLocatorListHeaderSize;
    out.count = n;
    out.key = key;
    out.keep = std::move(file);
    return true;
}

RecordLocator* SearchIndex::readIndexBlock(const std::string& blockPath,
                                           const IndexKeyEntry& entry) const {
    LocatorSpan span;
    if (!viewIndexBlock(blockPath, entry, span)) return nullptr;
    RecordLocator* list = allocateLocatorList(static_cast<std::size_t>(span.count));
    if (list == nullptr) return nullptr;
    // span.bytes points at the first locator, so the header lies 40 bytes before it. The span
    // keeps the file mapped until both copies are done.
    platform::xorCopy(locatorListHeader(list), span.bytes - kLocatorListHeaderSize,
                      kLocatorListHeaderSize, span.key);
    span.copyTo(0, span.count, list);
    return list;
}

}  // namespace zorvik
