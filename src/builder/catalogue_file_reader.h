#pragma once
// Reads an industry catalogue file (cat.dat, scrambled) back into categories, checking
// every count and offset against the file's size, for the jobs that index by it.
#include <string>
#include <vector>

#include "builder/catalogue_file_writer.h"

namespace zorvik {

// 0 with `out` filled (GBK names, each up to its NUL within its 32-byte slot), or -1
// when the file cannot be read or a count or offset reaches outside it.
int readCatalogueFile(const std::string& path, std::vector<MajorCategory>& out);

}  // namespace zorvik
