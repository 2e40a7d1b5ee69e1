/*
 * Writes an export as CSV into a temporary file that takes the target's name only when finished,
 * so a failed export never leaves a partial target. CsvExportSink turns cells into UTF-8 rows and
 * ExportFile owns the descriptor and both paths. The order is begin, then encodeRow and writeChunk
 * for the rows, then finish, which syncs, closes and renames; abandon removes the temporary file
 * instead. Failures come back as false with the system's reason in `error`.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "exchange/export_leftovers.h"
#include "exchange/export_sink.h"
#include "platform/file_env.h"
#include "platform/gbk_table.h"
#include "platform/spreadsheet_text.h"

namespace zorvik {

std::string exportErrnoText(int err) { return platform::systemReasonText(err); }

// "out/list.csv" becomes something like "out/.list.csv.0012ab9f.part". Staying in the target's
// folder keeps both on one file system, which a rename needs; the random part keeps exports to the
// same target apart.
std::string exportTemporaryPath(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%08x.part", static_cast<unsigned>(random()));
    return folder + "." + name + tail;
}

ExportFile::ExportFile(std::string target)
    : target_(std::move(target)), temp_(exportTemporaryPath(target_)) {}

bool ExportFile::open(std::string& error) {
    // Cleared so that an old errno is not reported as this call's reason; EIO stands in when the
    // call sets none.
    errno = 0;
    fd_ = platform::envOpenForWrite(temp_, false);
    if (fd_ < 0) {
        error = exportErrnoText(errno ? errno : EIO);
        return false;
    }
    holdExportTemporary(fd_);  // a later export's clean-up leaves this file alone
    return true;
}

bool ExportFile::write(const void* data, std::size_t length, std::string& error) {
    errno = 0;
    if (!platform::envWriteAll(fd_, data, length)) {
        error = exportErrnoText(errno ? errno : EIO);
        return false;
    }
    // Counts appended bytes only; writeAt leaves size_ alone, so it suits patching bytes already
    // written.
    size_ += static_cast<std::int64_t>(length);
    // The disk gets what is written while the export runs, so the sync of commit() waits
    // for the last bytes only, not for the whole file (hundreds of MB at a million rows).
    // Only a start of the write-back: a failure shows in that sync.
    if (size_ - handedToDisk_ >= kWriteBehindBytes) {
        ::sync_file_range(fd_, handedToDisk_, size_ - handedToDisk_, SYNC_FILE_RANGE_WRITE);
        // Moves the mark on whatever the call returned, so each range is handed over once.
        handedToDisk_ = size_;
    }
    return true;
}

bool ExportFile::writeAt(std::int64_t offset, const void* data, std::size_t length,
                         std::string& error) {
    errno = 0;
    if (!platform::envWriteAllAt(fd_, offset, data, length)) {
        error = exportErrnoText(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool ExportFile::commit(std::string& error) {
    errno = 0;
    const bool synced = platform::envSync(fd_);
    // The close runs even after a failed sync, and fd_ is then reset so that discard() cannot
    // close it twice.
    const bool closed = platform::envClose(fd_) && synced;
    fd_ = -1;
    // The rename waits for a good sync and close, so the target's name never points to data that
    // failed to reach the disk.
    if (!closed || !platform::envRename(temp_, target_)) {
        // The reason is taken before discard(), whose unlink could overwrite errno.
        error = exportErrnoText(errno ? errno : EIO);
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void ExportFile::discard() {
    // After a commit the temporary name is gone and the export stands, so a late call does
    // nothing.
    if (committed_) return;
    if (fd_ >= 0) platform::envClose(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

namespace {

class CsvExportSink : public ExportSink {
  public:
    CsvExportSink(std::string target, bool keepFormulas)
        : file_(std::move(target)), keepFormulas_(keepFormulas) {}

    bool begin(const ExportCells& header, std::string& error) override {
        if (!file_.open(error)) return false;
        ExportChunk chunk;
        // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; it must
        // precede the header row.
        chunk.bytes.assign("\xEF\xBB\xBF");
        std::string scratch;
        encodeRow(header, chunk, scratch);
        return writeChunk(chunk, error);
    }

    // Appends one row to the chunk and changes nothing in the sink. `scratch` is lent by the
    // caller so that its memory serves again from cell to cell.
    void encodeRow(const ExportCells& cells, ExportChunk& chunk,
                   std::string& scratch) const override {
        const platform::GbkTable& table = platform::GbkTable::get();
        // Room for the row at its longest: 3 UTF-8 bytes per GBK byte, or 2 for a quote
        // doubled, and per cell an apostrophe, two quotes and the comma; CR LF.
        std::size_t room = 2;
        // A cell of 4 GBK bytes reserves 3 * 4 + 4 = 16. The loop below writes through a raw
        // pointer without bounds checks, so this sum must cover any byte added to the format.
        for (const std::string_view cell : cells) room += 3 * cell.size() + 4;
        std::string& out = chunk.bytes;
        const std::size_t start = out.size();
        out.resize(start + room);
        // Taken after the resize, which may move the buffer.
        char* p = out.data() + start;
        for (int i = 0; i < kExportColumnCount; ++i) {
            if (i) *p++ = ',';
            char* const cell = p;
            // Converts straight into the output; most cells can stay as they land, and only the
            // special ones are rewritten from `cell`.
            p = table.writeUtf8(cells[i], cell);
            bool special = false;
            for (const char* c = cell; c < p; ++c)
                special |= *c == ',' || *c == '"' || *c == '\r' || *c == '\n';
            // A plain cell is done here. One that reads as a formula goes on to be neutralised and
            // quoted, even without a comma, quote or line break.
            if (!special && (keepFormulas_ || !platform::isFormulaCell(std::string_view(
                                                  cell, static_cast<std::size_t>(p - cell)))))
                continue;
            // Seldom: the cell in quotes, quotes doubled, neutralised unless kept.
            scratch.assign(cell, p);
            if (!keepFormulas_) platform::neutraliseFormulaCell(scratch);
            // Steps back over the unquoted text, already saved in scratch: a"b is rewritten as
            // "a""b".
            p = cell;
            *p++ = '"';
            for (const char c : scratch) {
                if (c == '"') *p++ = '"';
                *p++ = c;
            }
            *p++ = '"';
        }
        *p++ = '\r';
        *p++ = '\n';
        // Cuts off the reserved room that was not used.
        out.resize(static_cast<std::size_t>(p - out.data()));
        ++chunk.rows;
    }

    // Nothing to do: encodeRow already leaves the bytes in their final form.
    void sealChunk(ExportChunk&) const override {}

    bool writeChunk(const ExportChunk& chunk, std::string& error) override {
        return file_.write(chunk.bytes, error);
    }

    bool finish(std::string& error) override { return file_.commit(error); }

    void abandon() override { file_.discard(); }

  private:
    ExportFile file_;
    bool keepFormulas_;
};

}  // namespace

std::unique_ptr<ExportSink> makeCsvExportSink(const std::string& target, bool keepFormulas) {
    return std::make_unique<CsvExportSink>(target, keepFormulas);
}

}  // namespace zorvik
