#include "search/industry_catalogue.h"

#include <cstdint>
#include <cstring>

#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "db/startup_errors.h"
#include "platform/paths.h"
#include "search/index_format.h"

namespace zorvik {
namespace {

struct IndustryCatalogue {
    HeapBytes image;
    std::int64_t size = 0;
    std::int32_t count = 0;

    const MajorCategoryEntry* entry(int k) const {
        if (!image || k < 0 || k >= count) return nullptr;
        return reinterpret_cast<const MajorCategoryEntry*>(image.get() + kCatalogueEntriesOffset) +
               k;
    }
};

IndustryCatalogue catalogue;

std::string slotText(const char* slot) {
    const void* nul = std::memchr(slot, 0, kNameSlotWidth);
    return std::string(slot, nul ? static_cast<const char*>(nul) - slot : kNameSlotWidth);
}

// True when the count, the entries and every major's minor slots lie inside the image.
bool fitsInside(const unsigned char* image, std::int64_t size) {
    if (size < kCatalogueEntriesOffset) return false;
    std::int32_t count = 0;
    std::memcpy(&count, image + kCatalogueCountOffset, sizeof count);
    if (count < 0) return true;  // no majors
    if (kCatalogueEntriesOffset + static_cast<std::int64_t>(count) *
                                      static_cast<std::int64_t>(sizeof(MajorCategoryEntry)) >
        size)
        return false;
    for (std::int32_t k = 0; k < count; ++k) {
        MajorCategoryEntry e;
        std::memcpy(&e, image + kCatalogueEntriesOffset + static_cast<std::int64_t>(k) * sizeof e,
                    sizeof e);
        if (e.minorCount <= 0) continue;
        if (e.minorNamesOffset < 0) return false;
        if (static_cast<std::int64_t>(e.minorNamesOffset) +
                static_cast<std::int64_t>(e.minorCount) * kNameSlotWidth >
            size)
            return false;
    }
    return true;
}

}  // namespace

int loadIndustryCatalogue(const std::string& folder) {
    catalogue = IndustryCatalogue{};
    std::int64_t size = 0;
    HeapBytes image = readWholeScrambled(platform::pathUnder(folder, kCatalogueTail), size);
    if (!image || size <= 0 || !fitsInside(image.get(), size)) {
        recordError(kErrorCatalogue);
        return -1;
    }
    std::memcpy(&catalogue.count, image.get() + kCatalogueCountOffset, sizeof catalogue.count);
    catalogue.image = std::move(image);
    catalogue.size = size;
    return 0;
}

int majorCount() { return catalogue.image ? catalogue.count : 0; }

std::string majorName(int k) {
    const MajorCategoryEntry* e = catalogue.entry(k);
    return e ? slotText(e->name) : std::string();
}

int minorCount(int k) {
    const MajorCategoryEntry* e = catalogue.entry(k);
    return e ? e->minorCount : 0;
}

std::string minorName(int k, int j) {
    const MajorCategoryEntry* e = catalogue.entry(k);
    if (e == nullptr || j < 0 || j >= e->minorCount) return {};
    return slotText(reinterpret_cast<const char*>(catalogue.image.get()) + e->minorNamesOffset +
                    static_cast<std::int64_t>(j) * kNameSlotWidth);
}

void resetIndustryCatalogueForTest() { catalogue = IndustryCatalogue{}; }

}  // namespace zorvik
