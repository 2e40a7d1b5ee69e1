#pragma once
// The columns of an export: the result grid's 18 (company number, name, contact, ...,
// main customers; full texts, not the grid's 30-byte cuts), then the marketing status,
// note and time of the last change. Texts are GBK, as stored. Any thread.
#include <array>
#include <string>
#include <string_view>

#include "crm/marketing_store.h"
#include "db/company_record.h"

namespace zorvik {

inline constexpr int kExportColumnCount = 21;
// The bytes of a record the export reads: offsets 0 up to the end of `mainCustomers`.
inline constexpr int kExportRecordBytes = 1908;

// The header of column `i` (UTF-8): the grid's titles, then "营销状态", "备注", "最后修改时间".
const char* exportColumnTitle(int i);

// The cells of one row (GBK), as views: no copy of a field.
using ExportCells = std::array<std::string_view, kExportColumnCount>;

// The text of a row's cells that are no bytes of the record or the marketing record.
struct ExportCellText {
    char number[12];
    char time[40];
};

// The cells of one company (GBK): views of `record`'s fields, of `marketing`'s note and of
// `text`, valid while those are. `record` needs its first kExportRecordBytes bytes only;
// `marketing` is null when the company has no marketing record (three empty cells then).
// The time reads "2026-12-18 09:05:00" (UTC+8, as stored). Column 0 is the signed decimal
// company number.
void exportCells(const CompanyRecord& record, const MarketingRecord* marketing, ExportCells& cells,
                 ExportCellText& text);

// True for columns whose cells are whole numbers (column 0).
inline bool exportColumnIsNumber(int i) { return i == 0; }

}  // namespace zorvik
