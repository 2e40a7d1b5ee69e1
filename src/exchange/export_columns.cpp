/*
 * Turns one company and its optional marketing record into the cells of an export row, and names
 * the columns. The first 18 columns follow the record-column table, the last three come from the
 * marketing record. Cells are views; just the number and the time are formatted, into the caller's
 * ExportCellText.
 */
#include "exchange/export_columns.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/record_columns.h"

namespace zorvik {
namespace {

static_assert(kExportColumnCount == kExportRecordColumnCount + 3);

// The bytes of a record the exported columns reach.
constexpr std::size_t exportedRecordBytes() {
    std::size_t end = 0;
    for (int i = 0; i < kExportRecordColumnCount; ++i) {
        const RecordColumn* c = exportRecordColumn(i);
        end = c->offset + c->width > end ? c->offset + c->width : end;
    }
    return end;
}
// makeChunk unscrambles just this many bytes, so a column reaching past them would be exported
// still scrambled.
static_assert(exportedRecordBytes() == kExportRecordBytes);

const char* const kMarketingTitles[] = {"营销状态", "备注", "最后修改时间"};

}  // namespace

const char* exportColumnTitle(int i) {
    if (i >= 0 && i < kExportRecordColumnCount) return exportRecordColumn(i)->captions[0];
    if (i >= kExportRecordColumnCount && i < kExportColumnCount)
        return kMarketingTitles[i - kExportRecordColumnCount];
    return "";
}

namespace {

// The name of marketing status `status` in GBK (empty for none), the names made once.
std::string_view statusName(int status) {
    // Workers may arrive here together: one builds the list while the others wait, and it never
    // changes afterwards, so returned views stay valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < marketingStatusCount(); ++i) n.push_back(marketingStatusName(i));
        return n;
    }();
    if (status < 0 || status >= static_cast<int>(names.size())) return {};
    return names[static_cast<std::size_t>(status)];
}

}  // namespace

void exportCells(const CompanyRecord& record, const MarketingRecord* marketing, ExportCells& cells,
                 ExportCellText& text) {
    // The longest value, -2147483648, takes 11 of the 12 bytes; to_chars adds no terminating zero,
    // so the length comes from its end pointer.
    const auto number = std::to_chars(text.number, text.number + sizeof text.number,
                                      static_cast<std::int32_t>(record.recordNo));
    cells[0] = std::string_view(text.number, static_cast<std::size_t>(number.ptr - text.number));
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (int i = 1; i < kExportRecordColumnCount; ++i) {
        const RecordColumn* c = exportRecordColumn(i);
        const char* field = bytes + c->offset;
        // A text filling its whole width has no terminating zero, so the width bounds the search.
        cells[static_cast<std::size_t>(i)] = std::string_view(field, ::strnlen(field, c->width));
    }
    if (marketing == nullptr) {
        // makeChunk reuses one array for all its rows; without this reset the previous company's
        // marketing texts would remain.
        cells[18] = cells[19] = cells[20] = std::string_view();
        return;
    }
    const MarketingEntryHeader& h = marketing->header;
    cells[18] = statusName(h.status);
    cells[19] = marketing->note;
    const int n = std::snprintf(text.time, sizeof text.time, "%04d-%02d-%02d %02d:%02d:%02d",
                                static_cast<int>(h.year), static_cast<int>(h.month),
                                static_cast<int>(h.day), static_cast<int>(h.hour),
                                static_cast<int>(h.minute), static_cast<int>(h.second));
    // snprintf returns the length it wanted, so the view is capped at 39 bytes; an error gives an
    // empty cell.
    cells[20] =
        std::string_view(text.time, n > 0 ? std::min<std::size_t>(n, sizeof text.time - 1) : 0);
}

}  // namespace zorvik
