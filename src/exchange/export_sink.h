#pragma once
// Where the rows of an export go: a CSV or an XLSX file, written under a temporary name in
// the target's folder and renamed over the target only by finish(). Texts come in as GBK.
//
// Rows are encoded in chunks by any number of threads at once (encodeRow, sealChunk: const,
// no shared state), and the chunks are written in their order by one thread (writeChunk),
// so the file grows while the export runs and a failing write (a full disk) is seen at
// the chunk it happens in. begin, writeChunk, finish and abandon: one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/export_columns.h"

namespace zorvik {

// A run of consecutive rows, encoded.
struct ExportChunk {
    std::string bytes;  // what writeChunk writes: CSV text, or XLSX deflated XML
    std::string xml;    // XLSX: the rows' XML, kept so a chunk can be split between sheets
    std::vector<std::uint32_t> rowEnds;  // XLSX: where each row's XML ends in `xml`
    std::uint32_t crc = 0;               // XLSX: CRC-32 of `xml`
    std::int64_t rows = 0;
    void clear() {
        bytes.clear();
        xml.clear();
        rowEnds.clear();
        crc = 0;
        rows = 0;
    }
};

class ExportSink {
  public:
    virtual ~ExportSink() = default;  // abandons an unfinished file
    // Creates the temporary file and writes the header row. False with `error` (UTF-8).
    virtual bool begin(const ExportCells& header, std::string& error) = 0;
    // Appends one row to `chunk`; `scratch` is the caller's, reused between calls (a row's
    // bytes are written straight into the chunk; the scratch holds a cell that needs quoting
    // or escaping). Any thread, concurrently with other chunks.
    virtual void encodeRow(const ExportCells& cells, ExportChunk& chunk,
                           std::string& scratch) const = 0;
    // Completes the encoding of a chunk whose rows are all in (XLSX: compresses it). Any
    // thread, concurrently with other chunks.
    virtual void sealChunk(ExportChunk& chunk) const = 0;
    // Writes the next chunk. False with `error` when the file cannot take it.
    virtual bool writeChunk(const ExportChunk& chunk, std::string& error) = 0;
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

// XLSX, written by us as a ZIP of SpreadsheetML parts (docs/formats.md): each sheet's XML
// is deflated chunk by chunk (independent raw deflate blocks, as parallel gzip does) and
// streamed into the file; ZIP64 sizes. Rows and cells carry no references (they follow
// each other; an empty cell is <c/>), text cells are inline strings, column 0 a number.
// Control characters other than tab, CR and LF, which XML cannot carry, are left out; a CR
// is written _x000D_; a cell is cut to Excel's 32,767 characters; literal escapes are
// escaped (platform/spreadsheet_text.h). No formula neutralising: a text cell of a
// workbook is never evaluated. A sheet holds at most 1,048,575 rows under its header;
// further rows go on to "Sheet2"...
std::unique_ptr<ExportSink> makeXlsxExportSink(const std::string& target);

// Tests: the rows a sheet holds, its header included (0 restores Excel's 1,048,576).
void setXlsxRowsPerSheetForTest(std::uint32_t rows);

// The reason for an errno, as the program says it (UTF-8): disk full, no right, ...
std::string exportErrnoText(int err);

// A fresh temporary name beside `target` (same folder, so the final rename is atomic).
std::string exportTemporaryPath(const std::string& target);

// The temporary file of one export: created and locked (export_leftovers.h) by open(),
// written in order (handed to the disk as it grows) or at an offset, synced and renamed
// over the target by commit(), removed by discard() (and by the destructor when not
// committed). One thread at a time.
class ExportFile {
  public:
    explicit ExportFile(std::string target);
    ~ExportFile() { discard(); }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    bool open(std::string& error);
    bool write(const void* data, std::size_t length, std::string& error);
    bool write(const std::string& bytes, std::string& error) {
        return write(bytes.data(), bytes.size(), error);
    }
    bool writeAt(std::int64_t offset, const void* data, std::size_t length, std::string& error);
    std::int64_t size() const { return size_; }  // bytes written in order so far
    bool commit(std::string& error);
    void discard();

  private:
    static constexpr std::int64_t kWriteBehindBytes = 8 << 20;
    std::string target_, temp_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t handedToDisk_ = 0;  // bytes whose write-back has been started
    bool committed_ = false;
};

}  // namespace zorvik
