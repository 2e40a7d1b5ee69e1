#pragma once
// Exporting companies to a file: the records a list of locators names (the current result
// set, every page of it, or a customer category), in the columns of export_columns.h, to
// CSV or XLSX (export_sink.h). The file appears under its name only when complete: a
// failure (disk full, no right to write) or a cancel leaves no file of the name and any
// earlier file of that name as it was.
//
// Threads: exportRecords may run on a thread of its own while the user-interface thread
// shows its progress; it reads records through the database state it is handed and marketing
// records through a MarketingBatchReader (crm/customer_store.h). REQUIRES: meanwhile nothing
// installs a record set or saves a marketing record (the window is held by the modal progress
// dialog).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"

namespace zorvik {

class DatabaseState;
class MarketingBatchReader;
}  // namespace zorvik

namespace zorvik {

enum class ExportFormat { csv, xlsx };
enum class ExportOutcome { done, cancelled, failed };

struct ExportProgress {
    std::atomic<std::int64_t> done{0};  // locators handled so far
    std::atomic<bool> cancel{false};    // set by the caller to stop
};

// The format a file name asks for: ".xlsx" (any case) is XLSX, anything else CSV.
ExportFormat exportFormatOfName(const std::string& path);

// The current result set's locators, every page (a copy: the set may change afterwards).
// User-interface thread.
std::vector<RecordLocator> currentResultLocators(DatabaseState& db);

// Writes a header row and one row per locator whose record can be read and passes the
// record validity rule (dropped or mismatched locators are left out), in list order, to
// `path`. `written` is the number of company rows. On failure `error` (UTF-8) says why.
// CSV cells a spreadsheet would evaluate are neutralised (export_sink.h) unless
// `keepFormulas`, the user's explicit choice of the raw form. The marketing columns come
// from `marketing` (made by the store's marketingBatchReader() on the user-interface
// thread: with a team, the team's newest versions; alone, the user's own journal). A
// reader that fails fails the export.
ExportOutcome exportRecords(DatabaseState& db, const std::vector<RecordLocator>& locators,
                            ExportFormat format, const std::string& path, ExportProgress& progress,
                            std::int64_t& written, std::string& error,
                            MarketingBatchReader& marketing, bool keepFormulas = false);

}  // namespace zorvik
