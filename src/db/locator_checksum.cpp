/*
 * Folds the locators' bytes into a 64-bit hash, eight at a time, each step depending on the one
 * before.
 */
#include "db/locator_checksum.h"

#include <cstring>

namespace zorvik {

std::uint64_t locatorChecksum(const RecordLocator* locators, std::size_t n) {
    auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
    const auto* bytes = reinterpret_cast<const unsigned char*>(locators);
    const std::size_t size = n * sizeof(RecordLocator);
    std::uint64_t h = 0x6a09e667f3bcc908ULL ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h = rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ULL;
    }
    // Locators are 12 bytes, so 0 or 4 bytes remain: 3 locators make 36, four words and 4 over. An
    // empty tail still mixes in a zero word.
    std::uint64_t w = 0;
    std::memcpy(&w, bytes + i, size - i);
    h = rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 32);
}

}  // namespace zorvik
