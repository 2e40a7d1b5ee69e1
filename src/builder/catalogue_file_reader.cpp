/*
 * Loads the whole catalogue image into memory, then walks its table of 40-byte major entries,
 * following each one's offset to a run of 32-byte minor names.
 */
#include "builder/catalogue_file_reader.h"

#include <cstdint>
#include <cstring>

#include "db/company_record.h"
#include "db/little_endian.h"
#include "db/scrambled_file_io.h"

namespace zorvik {

int readCatalogueFile(const std::string& path, std::vector<MajorCategory>& out) {
    std::int64_t size = 0;
    HeapBytes image = readWholeScrambled(path, size);
    if (!image || size < 20) return -1;
    const std::int32_t majors = i32At(image.get() + 16);
    // Multiplied in 64 bits so a huge count cannot wrap past the check; two majors need 100 bytes.
    if (majors < 0 || 20 + std::int64_t{40} * majors > size) return -1;
    // Built aside, so a failure part way leaves the caller's list as it was.
    std::vector<MajorCategory> result;
    result.reserve(static_cast<std::size_t>(majors));
    for (std::int32_t m = 0; m < majors; ++m) {
        const unsigned char* entry = image.get() + 20 + 40 * m;
        MajorCategory category;
        category.name = fieldText(reinterpret_cast<const char*>(entry), 32);
        // Read as unsigned: a negative offset becomes a large one and fails the bounds check.
        const std::int64_t offset = static_cast<std::uint32_t>(i32At(entry + 32));
        const std::int32_t minors = i32At(entry + 36);
        if (minors < 0 || offset + std::int64_t{32} * minors > size) return -1;
        for (std::int32_t n = 0; n < minors; ++n)
            category.minors.push_back(
                fieldText(reinterpret_cast<const char*>(image.get() + offset + 32 * n), 32));
        result.push_back(std::move(category));
    }
    out = std::move(result);
    return 0;
}

}  // namespace zorvik
