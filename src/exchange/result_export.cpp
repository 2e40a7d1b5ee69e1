#include "exchange/result_export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "exchange/export_columns.h"
#include "exchange/export_leftovers.h"
#include "exchange/export_sink.h"
#include "platform/gbk.h"

namespace zorvik {
namespace {

// Companies whose marketing records are read at once.
constexpr std::size_t kMarketingBatch = 4096;

}  // namespace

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
                            std::int64_t& written, std::string& error, bool keepFormulas,
                            MarketingBatchReader* marketing) {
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

    std::unique_ptr<MarketingBatchReader> journal;
    if (marketing == nullptr) {
        journal = makeJournalBatchReader();
        marketing = journal.get();
    }
    DatabaseState& db = database();
    CompanyRecord record;
    std::vector<std::uint32_t> numbers;
    std::map<std::uint32_t, MarketingRecord> newest;
    for (std::size_t from = 0; from < locators.size(); from += kMarketingBatch) {
        // The marketing records of a batch of companies in one read (one query with a team).
        const std::size_t to = std::min(locators.size(), from + kMarketingBatch);
        numbers.clear();
        for (std::size_t k = from; k < to; ++k) numbers.push_back(locators[k].recordNo);
        if (!marketing->readNewest(numbers, newest, error)) {
            sink->abandon();
            return ExportOutcome::failed;
        }
        for (std::size_t k = from; k < to; ++k) {
            if (progress.cancel.load(std::memory_order_relaxed)) {
                sink->abandon();
                return ExportOutcome::cancelled;
            }
            const RecordLocator& loc = locators[k];
            std::memset(&record, 0, kExportRecordBytes);
            // The validity rule of every record read: flag not above the locator's, and the
            // record's offset and number those of the locator.
            if (db.readRecordBytes(loc, 0, kExportRecordBytes, &record, true) ==
                    kExportRecordBytes &&
                record.recordFlag <= loc.liveFlag && record.fileOffset == loc.fileOffset &&
                record.recordNo == loc.recordNo) {
                const auto found = newest.find(record.recordNo);
                exportCells(record, found != newest.end() ? &found->second : nullptr, cells);
                if (!sink->writeRow(cells, false, error)) return ExportOutcome::failed;
                ++written;
            }
            if ((k & 1023) == 0) progress.done.store(static_cast<std::int64_t>(k));
        }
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
