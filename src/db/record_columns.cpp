/*
 * Looks up record columns by header text and checks the column table at compile time. The
 * assertions walk the table once per grid or export place, so a gap or a duplicate stops the
 * build. A header loses its trailing colon, then is compared with each row's field name and
 * captions; the first matching row wins.
 */
#include "db/record_columns.h"

#include <cstddef>
#include <cstring>

namespace zorvik {
namespace {

// Every grid and export column is filled by exactly one field.
constexpr bool eachPlaceFilledOnce(int RecordColumn::*place, int places) {
    for (int p = 0; p < places; ++p) {
        int fields = 0;
        // Rows placed nowhere hold -1, which equals no p, so they never count.
        for (std::size_t i = 0; i < kRecordColumnCount; ++i)
            fields += kRecordColumns[i].*place == p;
        if (fields != 1) return false;
    }
    return true;
}
static_assert(eachPlaceFilledOnce(&RecordColumn::gridColumn, kGridColumnCount));
static_assert(eachPlaceFilledOnce(&RecordColumn::exportColumn, kExportRecordColumnCount));

// Folds only A-Z; bytes of multi-byte UTF-8 text must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const RecordColumn* recordColumns(std::size_t& count) {
    count = kRecordColumnCount;
    return kRecordColumns;
}

const RecordColumn* findRecordColumn(std::string_view header) {
    // The ASCII colon is tried before the full-width one, so "fax1：:" loses both. A header that is
    // only a colon keeps it and matches nothing.
    for (const std::string_view colon : {std::string_view(":"), std::string_view("：")})
        if (header.size() > colon.size() && header.substr(header.size() - colon.size()) == colon)
            header.remove_suffix(colon.size());
    for (const RecordColumn& c : record_columns_detail::kColumns) {
        if (equalsIgnoringAsciiCase(header, c.name)) return &c;
        for (const char* caption : c.captions)
            if (caption != nullptr && header == caption) return &c;
    }
    return nullptr;
}

}  // namespace zorvik
