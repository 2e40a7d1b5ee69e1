/*
 * Hands out pointers 40 bytes into a malloc block, so a list must be released through
 * freeLocatorList, which steps back to the block's start.
 */
#include "db/locator_list.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zorvik {

RecordLocator* allocateLocatorList(std::size_t count) {
    // Refuses a count for which 40 + 12 * count would wrap round to a smaller size.
    if (count > (std::numeric_limits<std::size_t>::max() - kLocatorListHeaderSize) / 12)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kLocatorListHeaderSize + 12 * count));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, kLocatorListHeaderSize);
    return reinterpret_cast<RecordLocator*>(block + kLocatorListHeaderSize);
}

void freeLocatorList(RecordLocator* first) {
    if (first == nullptr) return;
    std::free(reinterpret_cast<unsigned char*>(first) - kLocatorListHeaderSize);
}

}  // namespace zorvik
