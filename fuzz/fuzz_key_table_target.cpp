// A key table with its block file (config/10200.cki + .cib, and the same bytes as the
// region pair): every entry looked up and its block read.
#include <cstdint>
#include <cstring>

#include "db/locator_list.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "search/search_index.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    // A catalogue with one major and no minors, so the index loader gets past it.
    std::uint8_t cat[60] = {};
    cat[16] = 1;
    std::memcpy(cat + 20, "m", 1);
    cat[20 + 32] = 60;
    zorvik::fuzz::writeScrambled("config/cat.dat", cat, sizeof cat);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string table, blocks;
    zorvik::fuzz::splitInput(data, size, table, blocks);
    auto t = reinterpret_cast<const std::uint8_t*>(table.data());
    auto b = reinterpret_cast<const std::uint8_t*>(blocks.data());
    zorvik::fuzz::writeScrambled("config/10200.cki", t, table.size());
    zorvik::fuzz::writeScrambled("config/10200.cib", b, blocks.size());
    zorvik::fuzz::writeScrambled("config/10200.pki", t, table.size());
    zorvik::fuzz::writeScrambled("config/10200.pib", b, blocks.size());
    zorvik::SearchIndex index;
    zorvik::ErrorSlot errors;
    if (index.load(zorvik::platform::currentDirectory(), errors) != 0) return 0;
    const zorvik::KeyTable& keys = index.industryKeyTable();
    for (int i = 0; i < keys.count && i < 256; ++i) {
        const zorvik::IndexKeyEntry* e = keys.entry(i);
        if (e == nullptr) break;
        std::string key(e->key, strnlen(e->key, sizeof e->key));
        const zorvik::IndexKeyEntry* found = zorvik::findIndexKey(keys, key);
        if (found == nullptr) continue;
        zorvik::RecordLocator* block = index.readIndexBlock(index.industryBlockPath(), *found);
        if (block != nullptr) {
            const std::uint32_t n = (found->blockSize - 40) / 12;
            volatile std::uint32_t sum = 0;
            for (std::uint32_t k = 0; k < n; ++k) sum = sum + block[k].recordNo;
            zorvik::freeLocatorList(block);
        }
    }
    return 0;
}
