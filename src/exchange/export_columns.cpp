#include "exchange/export_columns.h"

#include <cstdio>
#include <cstring>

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
static_assert(exportedRecordBytes() == kExportRecordBytes);

const char* const kMarketingTitles[] = {"营销状态", "备注", "最后修改时间"};

}  // namespace

const char* exportColumnTitle(int i) {
    if (i >= 0 && i < kExportRecordColumnCount) return exportRecordColumn(i)->captions[0];
    if (i >= kExportRecordColumnCount && i < kExportColumnCount)
        return kMarketingTitles[i - kExportRecordColumnCount];
    return "";
}

void exportCells(const CompanyRecord& record, const MarketingRecord* marketing,
                 std::array<std::string, kExportColumnCount>& cells) {
    cells[0] = std::to_string(static_cast<std::int32_t>(record.recordNo));
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (int i = 1; i < kExportRecordColumnCount; ++i) {
        const RecordColumn* c = exportRecordColumn(i);
        // In place: the cell keeps its buffer from row to row.
        const char* field = bytes + c->offset;
        cells[static_cast<std::size_t>(i)].assign(field, ::strnlen(field, c->width));
    }
    if (marketing == nullptr) {
        cells[18].clear();
        cells[19].clear();
        cells[20].clear();
        return;
    }
    const MarketingEntryHeader& h = marketing->header;
    cells[18] = marketingStatusName(h.status);
    cells[19] = marketing->note;
    char time[40];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(h.year),
                  static_cast<int>(h.month), static_cast<int>(h.day), static_cast<int>(h.hour),
                  static_cast<int>(h.minute), static_cast<int>(h.second));
    cells[20] = time;
}

}  // namespace zorvik
