#include "exchange/result_export.h"

#include <array>
#include <cstring>
#include <memory>

#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "exchange/export_columns.h"
#include "exchange/export_leftovers.h"
#include "exchange/export_sink.h"
#include "platform/gbk.h"

namespace zorvik {

ExportFormat exportFormatOfName(const std::string& path) {
    if (path.size() >= 5) {
        std::string tail = path.substr(path.size() - 5);
        for (char& c : tail)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (tail == ".xlsx") return ExportFormat::xlsx;
    }
    return ExportFormat::csv;
}

std::vector<RecordLocator> currentResultLocators() {
    DatabaseState& db = database();
    const int n = db.resultCount();
    const RecordLocator* first = db.currentLocators();
    if (n <= 0 || first == nullptr) return {};
    return std::vector<RecordLocator>(first, first + n);
}

ExportOutcome exportRecords(const std::vector<RecordLocator>& locators, ExportFormat format,
                            const std::string& path, ExportProgress& progress,
                            std::int64_t& written, std::string& error, bool keepFormulas) {
    written = 0;
    progress.done = 0;
    const std::size_t slash = path.rfind('/');
    removeExportLeftovers(slash == std::string::npos ? std::string() : path.substr(0, slash));
    std::unique_ptr<ExportSink> sink = format == ExportFormat::xlsx
                                           ? makeXlsxExportSink(path)
                                           : makeCsvExportSink(path, keepFormulas);
    if (!sink->begin(error)) return ExportOutcome::failed;
    std::array<std::string, kExportColumnCount> cells;
    for (int i = 0; i < kExportColumnCount; ++i) cells[i] = platform::toGbk(exportColumnTitle(i));
    if (!sink->writeRow(cells, true, error)) return ExportOutcome::failed;

    DatabaseState& db = database();
    CompanyRecord record;
    MarketingRecord marketing;
    for (std::size_t k = 0; k < locators.size(); ++k) {
        if (progress.cancel.load(std::memory_order_relaxed)) {
            sink->abandon();
            return ExportOutcome::cancelled;
        }
        const RecordLocator& loc = locators[k];
        std::memset(&record, 0, kExportRecordBytes);
        // The validity rule of every record read: flag not above the locator's, and the
        // record's offset and number those of the locator.
        if (db.readRecordBytes(loc, 0, kExportRecordBytes, &record, true) == kExportRecordBytes &&
            record.recordFlag <= loc.liveFlag && record.fileOffset == loc.fileOffset &&
            record.recordNo == loc.recordNo) {
            const bool hasMarketing = loadMarketingRecord(record.recordNo, marketing);
            exportCells(record, hasMarketing ? &marketing : nullptr, cells);
            if (!sink->writeRow(cells, false, error)) return ExportOutcome::failed;
            ++written;
        }
        if ((k & 1023) == 0) progress.done.store(static_cast<std::int64_t>(k));
    }
    if (progress.cancel.load()) {
        sink->abandon();
        return ExportOutcome::cancelled;
    }
    if (!sink->finish(error)) return ExportOutcome::failed;
    progress.done.store(static_cast<std::int64_t>(locators.size()));
    return ExportOutcome::done;
}

}  // namespace zorvik
