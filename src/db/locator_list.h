#pragma once
// Locator lists: one heap block of a 40-byte header followed by RecordLocators. Index
// blocks, search results and every installed result set have this shape; the page engine
// frees a set through the address of its first locator minus 40 bytes.
#include <cstddef>
#include <cstdint>

#include "db/company_record.h"

namespace zorvik {

#pragma pack(push, 1)
struct IndexBlockHeader {
    char key[32];               // GBK, NUL-terminated
    std::uint32_t blockOffset;  // the block's own offset in its block file
    std::uint32_t blockSize;    // bytes, header included: 40 + 12 * n
};
#pragma pack(pop)
static_assert(sizeof(IndexBlockHeader) == 40);

inline constexpr int kLocatorListHeaderSize = 40;

// Allocates a zeroed header plus room for `count` locators (contents of the locators are
// not initialised). Returns the address of the first locator, or null when no memory.
// Release it with freeLocatorList.
RecordLocator* allocateLocatorList(std::size_t count);
// Frees a list made by allocateLocatorList (or an index block read whole); null is ignored.
void freeLocatorList(RecordLocator* first);
// The header in front of a list.
inline IndexBlockHeader* locatorListHeader(RecordLocator* first) {
    return reinterpret_cast<IndexBlockHeader*>(reinterpret_cast<unsigned char*>(first) -
                                               kLocatorListHeaderSize);
}

// What a search or category command hands to the page engine to make a set current.
struct ResultSetDesc {
    std::int32_t count = 0;
    std::int32_t reserved1 = 0;
    std::int32_t pageCount = 0;  // (count + 29) / 30
    std::int32_t reserved2 = 0;
    RecordLocator* locators = nullptr;  // a locator list, or the locator file's own array
};

// A descriptor for `count` locators at `list`, with the page count computed.
inline ResultSetDesc makeResultSet(RecordLocator* list, std::int32_t count) {
    ResultSetDesc d;
    d.count = count;
    d.pageCount = (count + kPageSize - 1) / kPageSize;
    d.locators = list;
    return d;
}

}  // namespace zorvik
