/*
 * Keeps cell text from being taken as a formula by means of a leading quote, and escapes text that
 * looks like an XLSX character escape.
 */
#include "platform/spreadsheet_text.h"

namespace zorvik::platform {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isFormulaStart(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::size_t neutralisedFormulaPrefix(std::string_view cell) {
    const std::size_t quotes = cell.find_first_not_of('\'');
    // '=A1 gives 1; =A1 and a cell of quotes alone give 0.
    return quotes != 0 && quotes != std::string_view::npos && isFormulaStart(cell[quotes]) ? 1 : 0;
}

bool isFormulaCell(std::string_view utf8) {
    // Quotes are skipped so that '=A1 gains a second one, and removing one quote restores the
    // original.
    const std::size_t quotes = utf8.find_first_not_of('\'');
    return quotes != std::string_view::npos && isFormulaStart(utf8[quotes]);
}

bool neutraliseFormulaCell(std::string& utf8) {
    if (!isFormulaCell(utf8)) return false;
    utf8.insert(utf8.begin(), '\'');
    return true;
}

void escapeXlsxLiteralEscapes(std::string& utf8) {
    std::size_t at = utf8.find("_x");
    if (at == std::string::npos) return;
    std::string out;
    std::size_t from = 0;
    for (; at != std::string::npos; at = utf8.find("_x", at + 1)) {
        // A match needs seven characters, an underscore, x, four hex digits and an underscore.
        if (at + 7 > utf8.size() || utf8[at + 6] != '_' || !isHexDigit(utf8[at + 2]) ||
            !isHexDigit(utf8[at + 3]) || !isHexDigit(utf8[at + 4]) || !isHexDigit(utf8[at + 5]))
            continue;
        out.append(utf8, from, at - from);
        out += "_x005F";
        // The matched text itself is copied later: _x000D_ becomes _x005F_x000D_.
        from = at;
    }
    if (out.empty()) return;
    out.append(utf8, from, std::string::npos);
    utf8.swap(out);
}

}  // namespace zorvik::platform
