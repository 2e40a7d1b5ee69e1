#pragma once
// The maker's industry catalogue as plain text (UTF-8, kept in the repository as
// data/industries.txt): a line at the left margin names a major category, the indented
// lines under it name its minors in display order; "#" lines and empty lines are ignored.
// The reader converts every name to GBK and checks it: convertible, not empty, at most
// 31 bytes, no "/", no major or minor twice (a minor twice within its major), and every
// major at most 21 bytes so that major + "其他未分类" fits an index key.
#include <string>
#include <string_view>
#include <vector>

#include "builder/catalogue_file_writer.h"

namespace zorvik {

// Parses catalogue text. 0 with `out` filled (GBK names), or -1 with `error` naming the
// line and the fault (UTF-8) and `out` untouched. Any thread.
int parseCatalogueText(std::string_view utf8Text, std::vector<MajorCategory>& out,
                       std::string& error);

// Reads and parses the text file at `path` (-1 also when it cannot be read).
int readCatalogueText(const std::string& path, std::vector<MajorCategory>& out, std::string& error);

// The catalogue built into the program: data/industries.txt as it was at build time.
std::string_view builtinCatalogueText();

}  // namespace zorvik
