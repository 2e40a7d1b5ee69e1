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

namespace {

class CsvExportSink : public ExportSink {
  public:
    CsvExportSink(std::string target, bool keepFormulas)
        : target_(std::move(target)),
          temp_(exportTemporaryPath(target_)),
          keepFormulas_(keepFormulas) {}
    ~CsvExportSink() override { abandon(); }

    bool begin(std::string& error) override {
        errno = 0;
        fd_ = platform::envOpenForWrite(temp_, false);
        if (fd_ < 0) {
            error = exportErrnoText(errno ? errno : EIO);
            return false;
        }
        holdExportTemporary(fd_);  // a later export's clean-up leaves this file alone
        buffer_.assign("\xEF\xBB\xBF");
        return true;
    }

    bool writeRow(const std::array<std::string, kExportColumnCount>& cells, bool,
                  std::string& error) override {
        const platform::GbkTable& table = platform::GbkTable::get();
        for (int i = 0; i < kExportColumnCount; ++i) {
            if (i) buffer_.push_back(',');
            utf8_.clear();
            table.appendUtf8(cells[i], utf8_);
            bool plain = keepFormulas_ || !platform::neutraliseFormulaCell(utf8_);
            for (const char c : utf8_)
                if (!plain || c == ',' || c == '"' || c == '\r' || c == '\n') {
                    plain = false;
                    break;
                }
            if (plain) {
                buffer_ += utf8_;
                continue;
            }
            buffer_.push_back('"');
            for (char c : utf8_) {
                if (c == '"') buffer_.push_back('"');
                buffer_.push_back(c);
            }
            buffer_.push_back('"');
        }
        buffer_ += "\r\n";
        return buffer_.size() < kFlushBytes || flush(error);
    }

    bool finish(std::string& error) override {
        if (!flush(error)) {
            abandon();
            return false;
        }
        errno = 0;
        const bool synced = platform::envSync(fd_);
        const bool closed = platform::envClose(fd_) && synced;
        fd_ = -1;
        if (!closed || !platform::envRename(temp_, target_)) {
            error = exportErrnoText(errno ? errno : EIO);
            abandon();
            return false;
        }
        done_ = true;
        return true;
    }

    void abandon() override {
        if (done_) return;
        if (fd_ >= 0) platform::envClose(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }

  private:
    static constexpr std::size_t kFlushBytes = 1 << 20;

    bool flush(std::string& error) {
        if (buffer_.empty()) return true;
        errno = 0;
        if (!platform::envWriteAll(fd_, buffer_.data(), buffer_.size())) {
            error = exportErrnoText(errno ? errno : EIO);
            return false;
        }
        buffer_.clear();
        return true;
    }

    std::string target_, temp_;
    bool keepFormulas_;
    int fd_ = -1;
    bool done_ = false;
    std::string buffer_, utf8_;
};

}  // namespace

std::unique_ptr<ExportSink> makeCsvExportSink(const std::string& target, bool keepFormulas) {
    return std::make_unique<CsvExportSink>(target, keepFormulas);
}

}  // namespace zorvik
