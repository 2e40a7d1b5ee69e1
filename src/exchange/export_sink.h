#pragma once
// Where the rows of an export go: a CSV or an XLSX file, written under a temporary name in
// the target's folder and renamed over the target only by finish(). Texts come in as GBK.
// One thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "exchange/export_columns.h"

namespace zorvik {

class ExportSink {
  public:
    virtual ~ExportSink() = default;  // abandons an unfinished file
    // Creates the temporary file. False with `error` (UTF-8) when it cannot.
    virtual bool begin(std::string& error) = 0;
    // Writes the header row (once, first) or a row of cells.
    virtual bool writeRow(const std::array<std::string, kExportColumnCount>& cells, bool header,
                          std::string& error) = 0;
    // Completes the file and renames it to the target. False with `error` when it cannot;
    // the temporary file is removed then.
    virtual bool finish(std::string& error) = 0;
    // Removes the temporary file; the target is untouched. Idempotent.
    virtual void abandon() = 0;
};

// CSV: UTF-8 with a byte-order mark, comma separated, CR LF between rows, a cell in double
// quotes (quotes doubled) when it holds a comma, a quote, a CR or an LF. Bytes that are no
// GBK character become U+FFFD. Unless `keepFormulas`, a cell a spreadsheet would take for
// a formula is neutralised (platform/spreadsheet_text.h).
std::unique_ptr<ExportSink> makeCsvExportSink(const std::string& target, bool keepFormulas = false);

// XLSX through libxlsxwriter in its constant-memory mode (rows streamed to a temporary
// file, inline strings). Column 0 is a number cell. Control characters other than tab, CR
// and LF, which XML cannot carry, are left out; a cell is cut to Excel's 32,767 characters;
// literal escapes are escaped (platform/spreadsheet_text.h). No formula neutralising: a text
// cell of a workbook is never evaluated.
// A sheet holds at most 1,048,575 rows under its header; further rows go on to "Sheet2"...
std::unique_ptr<ExportSink> makeXlsxExportSink(const std::string& target);

// Tests: the rows a sheet holds, its header included (0 restores Excel's 1,048,576).
void setXlsxRowsPerSheetForTest(std::uint32_t rows);

// The reason for an errno, as the program says it (UTF-8): disk full, no right, ...
std::string exportErrnoText(int err);

// A fresh temporary name beside `target` (same folder, so the final rename is atomic).
std::string exportTemporaryPath(const std::string& target);

}  // namespace zorvik
