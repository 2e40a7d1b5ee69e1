#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "exchange/export_leftovers.h"
#include "exchange/export_sink.h"
#include "platform/file_env.h"
#include "platform/gbk_table.h"
#include "platform/spreadsheet_text.h"

namespace zorvik {
namespace {

constexpr lxw_row_t kExcelRowsPerSheet = 1048576;  // Excel's limit, the header included
std::atomic<lxw_row_t> rowsPerSheet{kExcelRowsPerSheet};
constexpr std::size_t kMaxCellChars = 32767;

// Keeps what XML 1.0 can carry and cuts the cell to Excel's limit (in UTF-8 characters).
void cleanCell(std::string& utf8) {
    std::size_t out = 0, chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if ((c & 0xC0) != 0x80) {
            if (chars == kMaxCellChars) break;
            ++chars;
        }
        utf8[out++] = static_cast<char>(c);
    }
    utf8.resize(out);
}

class XlsxExportSink : public ExportSink {
  public:
    explicit XlsxExportSink(std::string target)
        : target_(std::move(target)), temp_(exportTemporaryPath(target_)) {}
    ~XlsxExportSink() override { abandon(); }

    bool begin(std::string& error) override {
        // libxlsxwriter writes the file only when it is closed: see now whether it can be.
        errno = 0;
        lockFd_ = platform::envOpenForWrite(temp_, false);
        if (lockFd_ < 0) {
            error = exportErrnoText(errno ? errno : EIO);
            return false;
        }
        // Held open until the end: its lock tells a later export's clean-up that this file
        // is being written (libxlsxwriter rewrites the same file at close).
        holdExportTemporary(lockFd_);
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(temp_.c_str(), &options);
        if (book_ == nullptr) {
            error = "无法创建工作簿";
            ::unlink(temp_.c_str());
            return false;
        }
        return true;
    }

    bool writeRow(const std::array<std::string, kExportColumnCount>& cells, bool header,
                  std::string& error) override {
        if (header) header_ = cells;
        if (sheet_ == nullptr || row_ >= rowsPerSheet.load()) {
            sheet_ = workbook_add_worksheet(book_, nullptr);
            if (sheet_ == nullptr) {
                error = "无法创建工作表";
                return false;
            }
            row_ = 0;
            if (!header && !put(header_, true, error)) return false;
        }
        return put(cells, header, error);
    }

    bool finish(std::string& error) override {
        errno = 0;
        const lxw_error rc = workbook_close(book_);
        book_ = nullptr;
        if (rc != LXW_NO_ERROR) {
            error = errno ? exportErrnoText(errno) : lxw_strerror(rc);
            abandon();
            return false;
        }
        // The finished file is synced before it takes the target's name.
        const bool synced = platform::envSyncFile(temp_);
        if (!synced || !platform::envRename(temp_, target_)) {
            error = exportErrnoText(errno ? errno : EIO);
            abandon();
            return false;
        }
        done_ = true;
        releaseLock();
        return true;
    }

    void abandon() override {
        if (done_) return;
        if (book_ != nullptr) lxw_workbook_free(book_);
        book_ = nullptr;
        ::unlink(temp_.c_str());
        releaseLock();
    }

  private:
    void releaseLock() {
        if (lockFd_ >= 0) platform::envClose(lockFd_);
        lockFd_ = -1;
    }

    bool put(const std::array<std::string, kExportColumnCount>& cells, bool header,
             std::string& error) {
        const platform::GbkTable& table = platform::GbkTable::get();
        errno = 0;
        for (int i = 0; i < kExportColumnCount; ++i) {
            lxw_error rc;
            if (!header && exportColumnIsNumber(i)) {
                rc = worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(i),
                                            std::strtod(cells[i].c_str(), nullptr), nullptr);
            } else {
                utf8_.clear();
                table.appendUtf8(cells[i], utf8_);
                cleanCell(utf8_);
                if (utf8_.empty()) continue;
                platform::escapeXlsxLiteralEscapes(utf8_);
                rc = worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(i), utf8_.c_str(),
                                            nullptr);
            }
            if (rc != LXW_NO_ERROR) {
                error = errno ? exportErrnoText(errno) : lxw_strerror(rc);
                return false;
            }
        }
        ++row_;
        return true;
    }

    std::string target_, temp_;
    int lockFd_ = -1;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_row_t row_ = 0;
    bool done_ = false;
    std::array<std::string, kExportColumnCount> header_;
    std::string utf8_;
};

}  // namespace

void setXlsxRowsPerSheetForTest(std::uint32_t rows) {
    rowsPerSheet = rows >= 2 ? rows : kExcelRowsPerSheet;
}

std::unique_ptr<ExportSink> makeXlsxExportSink(const std::string& target) {
    return std::make_unique<XlsxExportSink>(target);
}

}  // namespace zorvik
