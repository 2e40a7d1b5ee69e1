#pragma once
// Writes the industry catalogue file (config/cat.dat), scrambled, in the layout of
// search/index_format.h. Used by the demo database generator and by tests.
#include <string>
#include <vector>

namespace zorvik {

// One major category and its minor categories, in display order; names are GBK.
struct MajorCategory {
    std::string name;
    std::vector<std::string> minors;
};

// Writes the catalogue: a zeroed 16-byte head, the major count, one entry per major, then
// every major's minor name slots, major after major. Returns 0; -1 when a name is empty,
// longer than 31 bytes or not valid GBK (a NUL byte included), or the file cannot be
// written.
int writeCatalogueFile(const std::string& path, const std::vector<MajorCategory>& majors);

}  // namespace zorvik
