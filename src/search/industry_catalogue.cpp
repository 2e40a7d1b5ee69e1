/*
 * Loads the catalogue file into one memory image and answers name and count queries straight from
 * it. load checks every offset the queries will later follow, so they only test their indexes
 * against the stored counts. Each query goes through entry, which points into the image; names are
 * copied out as strings. load replaces the image without a lock, so no query may run alongside it.
 */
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

// A name that fills its slot has no NUL; the bounded search then takes the full width instead of
// running into the next slot.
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
    // Widened to 64 bits before multiplying, so a huge count cannot wrap round and pass the check.
    if (kCatalogueEntriesOffset + static_cast<std::int64_t>(count) *
                                      static_cast<std::int64_t>(sizeof(MajorCategoryEntry)) >
        size)
        return false;
    for (std::int32_t k = 0; k < count; ++k) {
        MajorCategoryEntry e;
        std::memcpy(&e, image + kCatalogueEntriesOffset + static_cast<std::int64_t>(k) * sizeof e,
                    sizeof e);
        // The offset of a major without minors is not checked, because minorName rejects every j
        // before using it.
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

// The pointer is into image_ and is valid only until the next load. With a negative count_, every
// k is refused.
const MajorCategoryEntry* IndustryCatalogue::entry(int k) const {
    if (!image_ || k < 0 || k >= count_) return nullptr;
    return reinterpret_cast<const MajorCategoryEntry*>(image_.get() + kCatalogueEntriesOffset) + k;
}

int IndustryCatalogue::load(const std::string& folder, ErrorSlot& errors) {
    image_.reset();
    size_ = 0;
    count_ = 0;
    std::int64_t size = 0;
    HeapBytes image = readWholeScrambled(platform::pathUnder(folder, kCatalogueTail), size);
    if (!image || size <= 0 || !fitsInside(image.get(), size)) {
        errors.record(kErrorCatalogue);
        return -1;
    }
    // Must precede the move, which leaves the local image empty.
    std::memcpy(&count_, image.get() + kCatalogueCountOffset, sizeof count_);
    image_ = std::move(image);
    size_ = size;
    return 0;
}

int IndustryCatalogue::majorCount() const { return image_ ? count_ : 0; }

std::string IndustryCatalogue::majorName(int k) const {
    const MajorCategoryEntry* e = entry(k);
    return e ? slotText(e->name) : std::string();
}

int IndustryCatalogue::minorCount(int k) const {
    const MajorCategoryEntry* e = entry(k);
    return e ? e->minorCount : 0;
}

std::string IndustryCatalogue::minorName(int k, int j) const {
    const MajorCategoryEntry* e = entry(k);
    if (e == nullptr || j < 0 || j >= e->minorCount) return {};
    // The offset counts from the start of the image, not from the entry.
    return slotText(reinterpret_cast<const char*>(image_.get()) + e->minorNamesOffset +
                    static_cast<std::int64_t>(j) * kNameSlotWidth);
}

}  // namespace zorvik
