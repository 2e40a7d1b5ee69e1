#pragma once
// The rules of text in spreadsheet files, shared by the export that writes such files and
// the import that reads them back. Pure functions on UTF-8 text; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::platform {

// A spreadsheet evaluates a CSV cell that starts with '=', '+', '-' or '@' (TAB and CR
// too, which it strips first). Such a cell, and one that is such a cell already prefixed
// with apostrophes, gets one more apostrophe in front, so it reads as text and a telephone
// number like "+86 755 ..." stays readable as "'+86 755 ...". True when `utf8` was changed.
// The CSV import takes one apostrophe off again, so the two are each other's
// inverse.
bool neutraliseFormulaCell(std::string& utf8);
// True when neutraliseFormulaCell would change `utf8`.
bool isFormulaCell(std::string_view utf8);

// The inverse of neutraliseFormulaCell: the length of the prefix to drop (0 or 1).
std::size_t neutralisedFormulaPrefix(std::string_view cell);

// XLSX text: a literal "_xHHHH_" (H a hex digit) would read as the escape of character
// HHHH; its underscore is written as "_x005F_" so it reads back as written. In place.
void escapeXlsxLiteralEscapes(std::string& utf8);

}  // namespace zorvik::platform
