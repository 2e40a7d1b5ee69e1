#pragma once
// Layouts of the catalogue file (config/cat.dat) and the four search index files
// (config/10200.pki, .pib for regions; config/10200.cki, .cib for industries), as the
// unscrambled bytes lie. Every byte of these files is scrambled on disk. Numbers are
// little-endian; names and keys are GBK, NUL-terminated and NUL-padded to 32 bytes.
//
// Key table file:   bytes 0..11 unused, entry count (int32) at 12, IndexKeyEntry x N at 16.
// Block file:       IndexBlocks at the offsets their entries give: an IndexBlockHeader
//                   (key, own offset, own size) and then n RecordLocators ascending by
//                   recordNo as signed 32-bit numbers; size = 40 + 12 * n.
// Catalogue file:   bytes 0..15 unused, major count (int32) at 16, MajorCategoryEntry x N
//                   at 20, each major's M minor names as consecutive 32-byte slots at the
//                   entry's minor names offset.
#include <cstddef>
#include <cstdint>

#include "db/locator_list.h"

namespace zorvik {

inline constexpr const char* kCatalogueTail = "/config/cat.dat";
inline constexpr const char* kRegionKeyTableTail = "/config/10200.pki";
inline constexpr const char* kRegionBlockFileTail = "/config/10200.pib";
inline constexpr const char* kIndustryKeyTableTail = "/config/10200.cki";
inline constexpr const char* kIndustryBlockFileTail = "/config/10200.cib";

// Width of a key or catalogue name slot; the text fits in one byte less.
inline constexpr int kNameSlotWidth = 32;
inline constexpr int kMaxNameBytes = kNameSlotWidth - 1;

inline constexpr int kKeyTableCountOffset = 12;
inline constexpr int kKeyTableEntriesOffset = 16;

inline constexpr int kCatalogueCountOffset = 16;
inline constexpr int kCatalogueEntriesOffset = 20;

#pragma pack(push, 1)
struct IndexKeyEntry {
    char key[kNameSlotWidth];   // the catalogue name
    std::uint32_t blockOffset;  // where the key's block starts in the block file
    std::uint32_t blockSize;    // bytes, header included: 40 + 12 * n
};

struct MajorCategoryEntry {
    char name[kNameSlotWidth];
    std::int32_t minorNamesOffset;  // from the start of the file
    std::int32_t minorCount;
};
#pragma pack(pop)

static_assert(sizeof(IndexKeyEntry) == 40);
static_assert(offsetof(IndexKeyEntry, blockOffset) == 32);
static_assert(offsetof(IndexKeyEntry, blockSize) == 36);
static_assert(sizeof(MajorCategoryEntry) == 40);
static_assert(offsetof(MajorCategoryEntry, minorNamesOffset) == 32);
static_assert(offsetof(MajorCategoryEntry, minorCount) == 36);
static_assert(sizeof(IndexBlockHeader) == kLocatorListHeaderSize);

// The number of locators a block of `blockSize` bytes holds, or -1 when the size is not
// 40 + 12 * n.
inline std::int64_t locatorCountOfBlock(std::uint32_t blockSize) {
    if (blockSize < static_cast<std::uint32_t>(kLocatorListHeaderSize)) return -1;
    const std::uint32_t body = blockSize - static_cast<std::uint32_t>(kLocatorListHeaderSize);
    if (body % sizeof(RecordLocator) != 0) return -1;
    return body / sizeof(RecordLocator);
}

}  // namespace zorvik
