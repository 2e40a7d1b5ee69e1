// The marketing index (user/10200.mif, plain) with its journal (user/10200.mmf): every
// slot's newest record and whole history read, whatever the slots and links say.
#include <cstdint>

#include "crm/marketing_store.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string index, journal;
    zorvik::fuzz::splitInput(data, size, index, journal);
    // One slot is 8 bytes and a partial slot is not counted, so a 20-byte index gives n = 2. The
    // cap of 512 bounds the loop below, though the whole index part is still written to the file.
    const std::uint32_t n =
        static_cast<std::uint32_t>(index.size() / 8 > 512 ? 512 : index.size() / 8);
    zorvik::fuzz::writePlain("user/10200.mif", reinterpret_cast<const std::uint8_t*>(index.data()),
                             index.size());
    zorvik::fuzz::writeScrambled(
        "user/10200.mmf", reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size());
    zorvik::MarketingStore store;
    if (store.open(zorvik::platform::currentDirectory(), n) != 0) return 0;
    zorvik::MarketingRecord rec;
    std::size_t total = 0;
    // Goes one record past the n given to open: with n = 2 it asks for 11000001 to 11000003, and
    // even an empty index gets one lookup.
    for (std::uint32_t i = 0; i < n + 1; ++i) {
        if (store.load(11000001u + i, rec)) total += rec.note.size();
        for (const auto& v : store.history(11000001u + i)) total += v.note.size();
    }
    // Using the total keeps the note reads from being dropped as unused work.
    return total == static_cast<std::size_t>(-1);
}
