/*
 * Turns categories into one contiguous image and writes it in a single call. A first pass checks
 * every name and adds up the size, so bad input is refused before the path is touched; a second
 * pass fills the table of majors and, behind it, the minors' name slots in the same order.
 */
#include "builder/catalogue_file_writer.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "search/index_format.h"

namespace zorvik {
namespace {

// Converting from GBK and back must give the same bytes, which refuses malformed sequences; an
// embedded NUL would cut the name short for a reader.
bool isValidName(const std::string& gbk) {
    if (gbk.empty() || gbk.size() > static_cast<std::size_t>(kMaxNameBytes)) return false;
    if (gbk.find('\0') != std::string::npos) return false;
    std::string back;
    return platform::tryToGbk(platform::fromGbk(gbk), back) && back == gbk;
}

// Writes no padding: the slot must already be zeroed and the name already checked for length.
void putName(unsigned char* slot, const std::string& gbk) {
    std::memcpy(slot, gbk.data(), gbk.size());
}

}  // namespace

int writeCatalogueFile(const std::string& path, const std::vector<MajorCategory>& majors) {
    std::uint64_t size = kCatalogueEntriesOffset +
                         sizeof(MajorCategoryEntry) * static_cast<std::uint64_t>(majors.size());
    for (const MajorCategory& major : majors) {
        if (!isValidName(major.name)) return -1;
        for (const std::string& minor : major.minors)
            if (!isValidName(minor)) return -1;
        size += static_cast<std::uint64_t>(kNameSlotWidth) * major.minors.size();
    }
    // Offsets and counts are stored as 32-bit signed values, so the whole image must stay within
    // that range.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return -1;

    std::vector<unsigned char> image(static_cast<std::size_t>(size), 0);
    const auto count = static_cast<std::int32_t>(majors.size());
    std::memcpy(image.data() + kCatalogueCountOffset, &count, sizeof count);
    // Runs on across majors: if the first has three minors, the second's names start three slots
    // later.
    std::size_t minorSlot = kCatalogueEntriesOffset + sizeof(MajorCategoryEntry) * majors.size();
    for (std::size_t k = 0; k < majors.size(); ++k) {
        MajorCategoryEntry entry;
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.name, majors[k].name.data(), majors[k].name.size());
        entry.minorNamesOffset = static_cast<std::int32_t>(minorSlot);
        entry.minorCount = static_cast<std::int32_t>(majors[k].minors.size());
        std::memcpy(image.data() + kCatalogueEntriesOffset + k * sizeof entry, &entry,
                    sizeof entry);
        for (const std::string& minor : majors[k].minors) {
            putName(image.data() + minorSlot, minor);
            minorSlot += kNameSlotWidth;
        }
    }
    return writeWholeScrambled(path, image.data(), static_cast<std::int64_t>(image.size())) ? 0
                                                                                            : -1;
}

}  // namespace zorvik
