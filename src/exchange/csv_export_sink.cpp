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
    size_ += static_cast<std::int64_t>(length);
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
    const bool closed = platform::envClose(fd_) && synced;
    fd_ = -1;
    if (!closed || !platform::envRename(temp_, target_)) {
        error = exportErrnoText(errno ? errno : EIO);
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void ExportFile::discard() {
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
        chunk.bytes.assign("\xEF\xBB\xBF");
        std::string scratch;
        encodeRow(header, chunk, scratch);
        return writeChunk(chunk, error);
    }

    void encodeRow(const ExportCells& cells, ExportChunk& chunk, std::string& utf8) const override {
        const platform::GbkTable& table = platform::GbkTable::get();
        std::string& out = chunk.bytes;
        for (int i = 0; i < kExportColumnCount; ++i) {
            if (i) out.push_back(',');
            utf8.clear();
            table.appendUtf8(cells[i], utf8);
            const bool neutralised = !keepFormulas_ && platform::neutraliseFormulaCell(utf8);
            if (!neutralised && utf8.find_first_of(",\"\r\n") == std::string::npos) {
                out += utf8;
                continue;
            }
            out.push_back('"');
            for (char c : utf8) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        }
        out += "\r\n";
        ++chunk.rows;
    }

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
