#include "search/search_index.h"

#include <cstring>

#include "db/error_slot.h"
#include "db/locator_list.h"
#include "db/startup_errors.h"
#include "platform/paths.h"
#include "search/industry_catalogue.h"

namespace zorvik {
namespace {

struct SearchIndex {
    bool loaded = false;
    KeyTable regionKeys;
    KeyTable industryKeys;
    std::string regionBlocks;
    std::string industryBlocks;
};

SearchIndex& index() {
    static SearchIndex* instance = new SearchIndex;  // lives until the process ends
    return *instance;
}

std::size_t keyLength(const char* key) {
    const void* nul = std::memchr(key, 0, kNameSlotWidth);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - key) : kNameSlotWidth;
}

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
    image.reset();
    size = 0;
    count = 0;
    if (!bytes || length < kKeyTableEntriesOffset) return false;
    std::int32_t n = 0;
    std::memcpy(&n, bytes.get() + kKeyTableCountOffset, sizeof n);
    if (n < 0) n = 0;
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

int loadSearchIndex(const std::string& folder) {
    SearchIndex& s = index();
    if (loadIndustryCatalogue(folder) != 0) return -1;  // records kErrorCatalogue
    if (loadKeyTable(folder, kIndustryKeyTableTail, s.industryKeys) != 0) {
        recordError(kErrorIndustryKeyTable);
        return -1;
    }
    s.industryBlocks = platform::pathUnder(folder, kIndustryBlockFileTail);
    if (loadKeyTable(folder, kRegionKeyTableTail, s.regionKeys) != 0) {
        recordError(kErrorRegionKeyTable);
        return -1;
    }
    s.regionBlocks = platform::pathUnder(folder, kRegionBlockFileTail);
    s.loaded = true;
    return 0;
}

bool indexLoaded() { return index().loaded; }
const KeyTable& regionKeyTable() { return index().regionKeys; }
const KeyTable& industryKeyTable() { return index().industryKeys; }
const std::string& regionBlockPath() { return index().regionBlocks; }
const std::string& industryBlockPath() { return index().industryBlocks; }

const IndexKeyEntry* findIndexKey(const KeyTable& table, const std::string& key) {
    for (int i = 0; i < table.count; ++i) {
        const IndexKeyEntry* e = table.entry(i);
        if (sameKey(e->key, key)) return e;
    }
    return nullptr;
}

RecordLocator* readIndexBlock(const std::string& blockPath, const IndexKeyEntry& entry) {
    const std::int64_t n = locatorCountOfBlock(entry.blockSize);
    if (n < 0) return nullptr;
    const std::int64_t fileSize = getFileSize(blockPath);
    if (fileSize <= 0 || static_cast<std::int64_t>(entry.blockOffset) + entry.blockSize > fileSize)
        return nullptr;
    if (entry.blockSize > static_cast<std::uint32_t>(INT32_MAX))
        return nullptr;  // one read takes an int length

    RecordLocator* list = allocateLocatorList(static_cast<std::size_t>(n));
    if (list == nullptr) return nullptr;
    auto* block = reinterpret_cast<unsigned char*>(locatorListHeader(list));
    std::memset(block, 0, entry.blockSize);
    if (readPartScrambled(blockPath, entry.blockOffset, static_cast<int>(entry.blockSize), block) !=
        0) {
        freeLocatorList(list);
        return nullptr;
    }
    const IndexBlockHeader* header = locatorListHeader(list);
    if (header->blockOffset != entry.blockOffset || header->blockSize != entry.blockSize ||
        !sameKey(header->key, std::string(entry.key, keyLength(entry.key)))) {
        freeLocatorList(list);
        return nullptr;
    }
    return list;
}

void resetSearchIndexForTest() {
    index() = SearchIndex{};
    resetIndustryCatalogueForTest();
}

}  // namespace zorvik
