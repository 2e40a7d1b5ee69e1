/*
 * Imports a CSV file of companies into a new database folder. The file is mapped, brought to UTF-8
 * or GBK and checked as a whole; then the header is matched to record columns, and a
 * single-threaded scan checks each row and keeps only the byte offsets of those to import. The
 * folder writer then asks the record source for rows by ordinal, and the source parses each one
 * again from its offset. The mapped or converted text must therefore outlive the source. The
 * folder is built beside the target under a temporary name and renamed at the end, so a failed
 * import leaves no half-built database at the target.
 */
#include "builder/csv_import.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_map>

#include "builder/catalogue_text.h"
#include "builder/csv_reader.h"
#include "builder/database_folder_writer.h"
#include "builder/region_rule.h"
#include "db/company_record.h"
#include "db/record_columns.h"
#include "platform/file_env.h"
#include "platform/gbk_table.h"
#include "platform/spreadsheet_text.h"
#include "search/phone_number.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// 1,048,576 bytes for one physical line, its '\n' not counted. A record whose quoted fields hold
// line breaks may be longer in total.
constexpr std::size_t kMaxLineBytes = 1024 * 1024;
constexpr const char* kStraddlingQuoteText =
    "a quote opened here is closed only on a later line, inside a field: the quote is "
    "probably left open (check this line; --lenient imports the rows as read)";

// The CSV file, mapped read-only for the length of the import.
class MappedCsv {
  public:
    ~MappedCsv() {
        // Both tests are needed: an empty file is never mapped and leaves a null pointer, while a
        // failed mmap leaves MAP_FAILED.
        if (data_ != nullptr && data_ != MAP_FAILED) ::munmap(data_, size_);
    }
    bool open(const std::string& path, std::string& error) {
        const int fd = platform::openRegularFile(path, O_RDONLY);  // a FIFO is not waited for
        if (fd < 0) {
            // These two error codes are taken to mean that the path names something other than a
            // regular file, which deserves a plainer message than the system's text.
            if (errno == EISDIR || errno == EINVAL)
                error = path + " is not a file";
            else
                error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            error = path + " is not a file";
            return false;
        }
        size_ = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file opens successfully without a mapping and
        // text() gives an empty view. The import reports the emptiness itself.
        if (size_ > 0) {
            // The mapping stays valid after the descriptor is closed, so no descriptor is held
            // during the import.
            data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data_ == MAP_FAILED) {
                ::close(fd);
                error = "cannot read " + path + ": " + std::strerror(errno);
                return false;
            }
            ::madvise(data_, size_, MADV_SEQUENTIAL);
        }
        ::close(fd);
        return true;
    }
    // The view points into the mapping and is valid only while this object lives.
    std::string_view text() const {
        return size_ == 0 ? std::string_view()
                          : std::string_view(static_cast<const char*>(data_), size_);
    }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

std::string lineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// The offset of the first byte that does not belong to a valid UTF-8 character, or npos.
std::size_t firstInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // The mask picks the top bit of each of the eight bytes. If none is set, all are ASCII
            // and can be skipped in one step; memcpy above makes the load valid at any alignment.
            // One non-ASCII byte among them sends the loop to the decoder for a single character,
            // after which the fast path is tried again.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        // Four bytes are the longest UTF-8 character; near the end of the text substr gives fewer,
        // and a character cut short there is decoded from what is left.
        const platform::Utf8Char c = platform::decodeUtf8(text.substr(i, 4));
        if (c.length == 0) return i;
        i += c.length;
    }
    return std::string_view::npos;
}

std::size_t firstInvalidGbk(std::string_view text) {
    const platform::GbkTable& table = platform::GbkTable::get();
    std::size_t i = 0;
    while (i < text.size()) {
        // A GBK character has one or two bytes. Stepping by whole characters matters because a
        // trail byte can look like ASCII or like a lead byte.
        const std::size_t len = table.characterLength(text.substr(i, 2));
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

// Writes the code point in one to four bytes, six bits to each continuation byte. For example
// 0x4E2D takes the three-byte branch: 0xE0 | 4 = E4, 0x80 | 0x38 = B8, 0x80 | 0x2D = AD.
// Surrogates are not checked here; the caller has to combine or reject them first.
void appendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 text (no byte-order mark) as UTF-8 in `out`. False at the first unit that is no
// character (a lone surrogate, an odd last byte), with `line` its 1-based line.
bool utf16ToUtf8(std::string_view bytes, bool littleEndian, std::string& out, int& line) {
    out.clear();
    // An estimate of one and a half bytes per unit: 1000 bytes of input reserve 766. Text made
    // mostly of Chinese characters needs three bytes per unit, and the string then grows by
    // itself.
    out.reserve(bytes.size() / 2 * 3 / 2 + 16);
    line = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> std::uint32_t {
        // Bytes are combined by hand, so the result depends neither on the machine's byte order
        // nor on the alignment of the text after its byte-order mark.
        return littleEndian ? p[2 * k] | (p[2 * k + 1] << 8) : (p[2 * k] << 8) | p[2 * k + 1];
    };
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t cp = unit(k);
        if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) < 0xE000) {
            // A surrogate pair carries ten bits in each half above a base of 0x10000. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then skipped, as it
            // has been used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            return false;
        }
        if (cp == '\n') ++line;
        appendUtf8(cp, out);
    }
    // An odd last byte is noticed only after all whole units are converted, so `line` then names
    // the last line.
    return bytes.size() % 2 == 0;
}

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Unlike isBlank, this also treats '\r' and '\n' as space, since a quoted cell may begin or end
// with a line break.
std::string_view trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// `text` (UTF-8 when `utf8`, else GBK) as GBK into `out` (replacing it); characters GBK
// cannot hold become '?'. Returns how many did. `text` is valid in its encoding.
std::int64_t appendAsGbk(std::string_view text, bool utf8, std::string& out) {
    out.clear();
    if (!utf8) {
        // GBK input is copied unchanged, so nothing can be replaced.
        out.assign(text);
        return 0;
    }
    const platform::GbkTable& table = platform::GbkTable::get();
    std::int64_t replaced = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const platform::Utf8Char c = platform::decodeUtf8(text.substr(i, 4));
        const std::size_t len = c.length == 0 ? 1 : c.length;  // validated: never 0
        // A character outside GBK counts once and leaves one '?', however many UTF-8 bytes it had.
        if (!table.appendGbk(c.cp, out)) {
            out.push_back('?');
            ++replaced;
        }
        i += len;
    }
    return replaced;
}

// How much of `gbk` a text field of `width` bytes keeps: width - 1 bytes at most, cut at a
// character boundary (a lead byte takes its trail).
std::size_t storedLength(const std::string& gbk, std::size_t width) {
    std::size_t keep = 0;
    while (keep < gbk.size()) {
        const std::size_t len = static_cast<unsigned char>(gbk[keep]) >= 0x81 ? 2 : 1;
        // The last byte of the field is kept for the terminating NUL. With a width of 8 and four
        // two-byte characters, three fit in 6 bytes and the fourth would need 8, more than the 7
        // available, so 6 is returned. The width must be at least 1, or the subtraction wraps
        // around.
        if (keep + len > width - 1) break;
        keep += len;
    }
    return keep;
}

// One entry for each header cell, in file order, so the index of a cell in a row is also the index
// here. The pointer is null for a column that is not imported.
struct MappedColumn {
    const RecordColumn* column;
    bool personal;  // idName, idSex, idNumber
};

// Tallies of a single row, kept in plain integers and added to the shared atomic totals once the
// row is done.
struct RowCounts {
    std::int64_t cut = 0, replaced = 0, badNumbers = 0;
};

// What each thread keeps between rows.
struct ThreadScratch {
    CsvRecordParser parser{','};
    std::vector<std::string_view> fields;
    std::string gbk;
};

// Makes records on demand from the row offsets found by the scan. Rows are independent, scratch
// space is per thread and totals are atomic, so make() can run on several threads at once. The
// object only views the CSV text and does not own it.
class CsvRecordSource : public RecordSource {
  public:
    CsvRecordSource(std::string_view text, char separator, bool utf8,
                    std::vector<MappedColumn> columns, int regionColumn, int industryColumn,
                    std::vector<std::size_t> rows, std::atomic<int>* percent)
        : text_(text),
          separator_(separator),
          utf8_(utf8),
          columns_(std::move(columns)),
          regionColumn_(regionColumn),
          industryColumn_(industryColumn),
          rows_(std::move(rows)),
          percent_(percent) {}

    std::int64_t rowCount() const { return static_cast<std::int64_t>(rows_.size()); }

    void make(std::int64_t ordinal, CompanyRecord& record, RecordRegion& region,
              RecordIndustry& industry, const IndustryRule& rule) const override {
        thread_local ThreadScratch scratch;
        // The scratch object belongs to the thread and not to this source, so a separator left by
        // an earlier import has to be replaced.
        scratch.parser.setSeparator(separator_);
        std::size_t next = 0;
        int lineBreaks = 0;
        // Fields without a cell keep the value zero, and text fields stay NUL-terminated because
        // storeField copies at most width - 1 bytes.
        std::memset(&record, 0, sizeof record);
        scratch.parser.parse(text_, rows_[static_cast<std::size_t>(ordinal)], scratch.fields, next,
                             lineBreaks);  // checked well-formed by the scan
        const std::vector<std::string_view>& fields = scratch.fields;
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        RowCounts counts;
        bool personalText = false;
        // A row may have fewer cells than the header, which leaves the remaining fields zero, or
        // more, in which case the extra cells are passed over.
        for (std::size_t i = 0; i < columns_.size() && i < fields.size(); ++i) {
            const RecordColumn* c = columns_[i].column;
            if (c == nullptr || c->kind == ColumnKind::ignored) continue;
            if (columns_[i].personal) {
                // Personal cells are only noted in this pass. Whether they may be stored depends
                // on registration fields that can stand further right in the row.
                personalText = personalText || !fields[i].empty();
                continue;
            }
            storeField(*c, fields[i], bytes, scratch.gbk, counts);
        }
        // The personal form shares its bytes with regCompanyName: it is written only for
        // a row whose registration block is no enterprise's.
        if (personalText && record.regNumber[0] == 0 && record.regLegalRepresentative[0] == 0) {
            // An earlier column may already have filled these bytes. They are cleared so that no
            // tail of a longer company name remains behind the shorter personal values.
            std::memset(record.regCompanyName, 0, sizeof record.regCompanyName);
            for (std::size_t i = 0; i < columns_.size() && i < fields.size(); ++i)
                if (columns_[i].column != nullptr && columns_[i].personal)
                    storeField(*columns_[i].column, fields[i], bytes, scratch.gbk, counts);
        }
        // A column chosen by the caller decides the region for every row, even when its cell is
        // empty or absent. Without one, the region is derived from the finished record, which is
        // why this step follows the storing of fields.
        if (regionColumn_ >= 0) {
            const std::string_view t = static_cast<std::size_t>(regionColumn_) < fields.size()
                                           ? fields[regionColumn_]
                                           : "";
            // This conversion only serves the lookup and its text is not stored, so its
            // replacements are kept out of the totals.
            RowCounts ignored;
            toGbk(t, scratch.gbk, ignored);
            region = regionOfAddress(scratch.gbk);
        } else {
            region = regionOfRecord(bytes);
        }
        if (industryColumn_ >= 0) {
            const std::string_view t = static_cast<std::size_t>(industryColumn_) < fields.size()
                                           ? fields[industryColumn_]
                                           : "";
            RowCounts ignored;
            toGbk(t, scratch.gbk, ignored);
            industry = rule.classify(scratch.gbk);
        } else {
            industry = rule.classifyRecord(bytes);
        }
        // Shared totals are touched only when there is something to add, which spares threads from
        // contending over them. Relaxed order is enough, as no other data depends on these
        // counters.
        if (counts.cut) cut_.fetch_add(counts.cut, std::memory_order_relaxed);
        if (counts.replaced) replaced_.fetch_add(counts.replaced, std::memory_order_relaxed);
        if (counts.badNumbers) badNumbers_.fetch_add(counts.badNumbers, std::memory_order_relaxed);
        // Progress is computed for one row in 4096 to keep the cost low.
        if (percent_ != nullptr && (ordinal & 4095) == 0) {
            // Maps the ordinal to 10 through 98: with 10000 rows, ordinal 4096 gives 10 + 36 = 46.
            // The earlier steps used the range up to 10, and 100 is set only after the rename.
            const int p =
                10 + static_cast<int>(ordinal * 89 / std::max<std::int64_t>(1, rowCount()));
            int seen = percent_->load();
            // Threads reach their rows out of order, so the value is only ever raised. A failed
            // exchange reloads `seen`, and the loop ends once another thread has stored the same
            // or a higher value.
            while (p > seen && !percent_->compare_exchange_weak(seen, p)) {
            }
        }
    }

    std::int64_t cut() const { return cut_.load(); }
    std::int64_t replaced() const { return replaced_.load(); }
    std::int64_t badNumbers() const { return badNumbers_.load(); }

  private:
    void toGbk(std::string_view text, std::string& out, RowCounts& counts) const {
        counts.replaced += appendAsGbk(text, utf8_, out);
    }

    // Writes one cell at its column's offset: text as GBK cut to the field, every other kind as a
    // 32-bit integer. A cell that cannot be read as a number or as yes/no is counted and stored as
    // 0, and the row is still imported.
    void storeField(const RecordColumn& c, std::string_view text, unsigned char* record,
                    std::string& gbk, RowCounts& counts) const {
        if (c.kind == ColumnKind::text) {
            // A cell the export neutralised comes back as it was.
            text.remove_prefix(platform::neutralisedFormulaPrefix(text));
            toGbk(text, gbk, counts);
            // No terminator is written here; it comes from the zeroed record.
            const std::size_t keep = storedLength(gbk, c.width);
            if (keep < gbk.size()) ++counts.cut;
            std::memcpy(record + c.offset, gbk.data(), keep);
            return;
        }
        const std::string_view t = trimmed(text);
        std::int32_t value = 0;
        if (c.kind == ColumnKind::yesNo) {
            // The word lists below are UTF-8, so a GBK cell is converted before comparing.
            std::string u;
            if (utf8_)
                u.assign(t);
            else
                platform::GbkTable::get().appendUtf8(t, u);
            static const char* const yes[] = {"是",  "1",   "Y",    "y",    "yes",
                                              "Yes", "YES", "true", "TRUE", "True"};
            static const char* const no[] = {"否", "0",  "N",     "n",     "no",
                                             "No", "NO", "false", "FALSE", "False"};
            // Words are compared exactly, in the listed spellings only. An empty cell means 0
            // without being counted, while an unknown word such as "maybe" is stored as 0 and
            // counted as a bad value.
            if (std::any_of(std::begin(yes), std::end(yes), [&](const char* w) { return u == w; }))
                value = 1;
            else if (!u.empty() && std::none_of(std::begin(no), std::end(no),
                                                [&](const char* w) { return u == w; }))
                ++counts.badNumbers;
        } else if (!t.empty()) {
            std::int64_t v = 0;
            // An optional sign is skipped. A sign with no digit after it fails the next test and
            // counts as a bad number.
            std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
            bool ok = i < t.size();
            for (; ok && i < t.size(); ++i) {
                // The size test comes before the multiplication, so v cannot overflow 64 bits
                // however many digits follow. Separators and decimals are refused: "1,234" and
                // "12.5" both become 0 and are counted.
                if (t[i] < '0' || t[i] > '9' || v > 0x7FFFFFFF) {
                    ok = false;
                    break;
                }
                v = v * 10 + (t[i] - '0');
            }
            // The range is symmetric: "-2147483647" is accepted, but "-2147483648" is refused
            // because the magnitude is checked before the sign is applied.
            if (ok && v <= 0x7FFFFFFF)
                value = static_cast<std::int32_t>(t[0] == '-' ? -v : v);
            else
                ++counts.badNumbers;
        }
        // Copied as bytes because the offset in the record need not be aligned for an integer.
        std::memcpy(record + c.offset, &value, 4);
    }

    std::string_view text_;
    char separator_;
    bool utf8_;
    std::vector<MappedColumn> columns_;
    int regionColumn_, industryColumn_;
    std::vector<std::size_t> rows_;
    std::atomic<int>* percent_;
    // Mutable because make() is const yet has to add to the totals.
    mutable std::atomic<std::int64_t> cut_{0}, replaced_{0}, badNumbers_{0};
};

// Rows that repeat an earlier kept row: the same company name as it is stored, or a
// telephone, mobile or fax number whose normal form (search/phone_number.h) equals one of
// the earlier row's.
class DuplicateRows {
  public:
    // `companyColumn` must be a valid index whose entry has a column; the header check in
    // importCsvDatabase guarantees this.
    DuplicateRows(const std::vector<MappedColumn>& columns, int companyColumn, bool utf8)
        : companyColumn_(static_cast<std::size_t>(companyColumn)), utf8_(utf8) {
        companyWidth_ = columns[companyColumn_].column->width;
        static const char* const numbers[] = {"phone1",  "phone2", "phone3", "mobile1", "mobile2",
                                              "mobile3", "fax1",   "fax2",   "fax3"};
        // Unmapped entries are passed over, so a repeated "phone1" heading takes part only through
        // its first column.
        for (std::size_t i = 0; i < columns.size(); ++i)
            for (const char* n : numbers)
                if (columns[i].column != nullptr && std::string_view(columns[i].column->name) == n)
                    numberColumns_.push_back(i);
    }

    // Whether the row (its fields; on line `line`) repeats an earlier remembered row; then
    // `found` says which and what. The row's values are kept for remember().
    bool check(const std::vector<std::string_view>& fields, int line, CsvDuplicateRow& found) {
        // The caller must have made sure that the row reaches the company column, as the index is
        // not checked here.
        appendAsGbk(fields[companyColumn_], utf8_, gbk_);
        // Names are cut as they will be when stored, so two names that differ only beyond the
        // field's width count as the same.
        name_.assign(gbk_, 0, storedLength(gbk_, companyWidth_));
        numbers_.clear();
        for (std::size_t i : numberColumns_) {
            if (i >= fields.size() || fields[i].empty()) continue;
            appendAsGbk(fields[i], utf8_, gbk_);
            std::string normal = phoneNumberNormalForm(gbk_);
            // A cell without a normal form is left out; otherwise all such cells would match one
            // another.
            if (!normal.empty()) numbers_.push_back(std::move(normal));
        }
        // All numbers are gathered before this lookup, so remember() has the full row even when
        // the name already matches. A matching name is reported in preference to a matching
        // number.
        if (const auto at = names_.find(name_); at != names_.end()) {
            found = CsvDuplicateRow{line, at->second, false, {}};
            platform::GbkTable::get().appendUtf8(name_, found.value);
            return true;
        }
        for (const std::string& n : numbers_)
            if (const auto at = numberLines_.find(n); at != numberLines_.end()) {
                found = CsvDuplicateRow{line, at->second, true, n};
                return true;
            }
        return false;
    }

    // The row last checked is kept (on line `line`): later rows are compared with it too.
    void remember(int line) {
        // Call this at most once after each check(), since the values are moved out. emplace
        // leaves an existing key alone, so the earliest line stays on record when duplicates are
        // imported too.
        names_.emplace(std::move(name_), line);
        for (std::string& n : numbers_) numberLines_.emplace(std::move(n), line);
    }

  private:
    std::size_t companyColumn_, companyWidth_ = 0;
    bool utf8_;
    std::vector<std::size_t> numberColumns_;
    std::string gbk_, name_;
    std::vector<std::string> numbers_;
    std::unordered_map<std::string, int> names_, numberLines_;  // first kept line of each
};

// The leftover of an interrupted import: a folder holding nothing but config/, data/, user/.
bool looksLikeImportLeftover(const fs::path& part) {
    // This guards a recursive delete, so doubt means no: one other entry, a plain file, or a
    // folder that cannot be opened gives false. An empty folder passes.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(part, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory(ec) || (name != "config" && name != "data" && name != "user"))
            return false;
    }
    return !ec;
}

}  // namespace

// Runs in stages: check the target, load and decode the text, read the header, scan the rows,
// write the folder, rename it. `failure` is set ahead of each group of steps, so an early return
// needs to change it only where its cause differs. The summary can be partly filled when -1 is
// returned.
int importCsvDatabase(const std::string& csvPath, const std::string& dir,
                      const CsvImportOptions& options, CsvImportSummary& summary,
                      std::string& error, CsvImportFailure& failure) {
    failure = CsvImportFailure::badInput;
    summary = CsvImportSummary{};
    if (options.percent) options.percent->store(0);
    std::error_code ec;
    // Trailing slashes must go before ".part" is added: "out/" would otherwise give "out/.part", a
    // path inside the target and not beside it.
    std::string target = dir;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) {
        error = "no database folder given";
        return -1;
    }
    // An existing folder is accepted only when empty; nothing is ever merged into a database.
    if (fs::exists(target, ec) && !(fs::is_directory(target, ec) && fs::is_empty(target, ec))) {
        error = target + " already exists; choose a new folder";
        return -1;
    }

    MappedCsv file;
    if (!file.open(csvPath, error)) return -1;
    std::string_view text = file.text();
    // Declared at this level because `text` may view it until the writer has finished.
    std::string fromUtf16;  // the text of a UTF-16 file, as UTF-8
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        text.remove_prefix(3);
        summary.encodingName = "UTF-8 with BOM";
    } else if (text.size() >= 2 && (std::memcmp(text.data(), "\xFF\xFE", 2) == 0 ||
                                    std::memcmp(text.data(), "\xFE\xFF", 2) == 0)) {
        // Spreadsheets' "Unicode text": UTF-16 with a byte-order mark, tab separated.
        const bool little = text[0] == '\xFF';
        int line = 1;
        try {
            if (!utf16ToUtf8(text.substr(2), little, fromUtf16, line)) {
                error = lineError(line, "the text is not valid UTF-16");
                return -1;
            }
        } catch (const std::bad_alloc&) {
            error = "not enough memory for the text of " + csvPath;
            failure = CsvImportFailure::writeFailed;
            return -1;
        }
        // From here on the text is UTF-8, and the checks below treat it like any other UTF-8 file.
        text = fromUtf16;
        summary.encodingName = little ? "UTF-16 LE" : "UTF-16 BE";
    }
    if (trimmed(text).empty()) {
        error = lineError(1, "the file is empty: the first row must name the columns");
        return -1;
    }

    // Faults that make the whole file unusable, before anything is parsed or written.
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        // The search comes after the UTF-16 conversion, because ASCII characters in UTF-16 have a
        // zero byte each. UTF-16 text without its mark is usually stopped here for the same
        // reason.
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        error = lineError(lineNumberAt(text, at), "the file holds a NUL byte; it is no text file");
        return -1;
    }
    {
        std::size_t start = 0;
        int line = 1;
        // With a '\n' at the very end, start equals the size, the next search covers zero bytes,
        // and the loop leaves through the test for a missing line feed.
        while (start <= text.size()) {
            const void* lf = std::memchr(text.data() + start, '\n', text.size() - start);
            const std::size_t end =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data())
                   : text.size();
            if (end - start > kMaxLineBytes) {
                error = lineError(line, "the line is longer than 1 MB");
                return -1;
            }
            if (!lf) break;
            start = end + 1;
            ++line;
        }
    }
    bool utf8 = true;
    // Only the byte-order-mark branches have set the name so far, so it doubles as the flag.
    const bool bom = !summary.encodingName.empty();  // UTF-8 with BOM, or UTF-16 made UTF-8
    // A byte-order mark outweighs the caller's choice of GBK.
    if (options.encoding == CsvEncoding::gbk && !bom) {
        utf8 = false;
    } else if (options.encoding == CsvEncoding::utf8 || bom) {
        utf8 = true;
    } else {
        // UTF-8 wins whenever the text is valid as such, which includes plain ASCII. GBK is chosen
        // only if UTF-8 fails and GBK holds; when both fail, UTF-8 is kept so that the check below
        // reports the fault.
        utf8 = firstInvalidUtf8(text) == std::string_view::npos ||
               firstInvalidGbk(text) != std::string_view::npos;
    }
    if (utf8) {
        const std::size_t bad = firstInvalidUtf8(text);
        if (bad != std::string_view::npos) {
            error =
                lineError(lineNumberAt(text, bad), options.encoding == CsvEncoding::detect && !bom
                                                       ? "the text is neither UTF-8 nor GBK"
                                                       : "the text is not valid UTF-8");
            return -1;
        }
        if (summary.encodingName.empty()) summary.encodingName = "UTF-8";
    } else {
        const std::size_t bad = firstInvalidGbk(text);
        if (bad != std::string_view::npos) {
            error = lineError(lineNumberAt(text, bad), "the text is not valid GBK");
            return -1;
        }
        summary.encodingName = "GBK";
    }
    if (options.percent) options.percent->store(3);

    // The header row.
    const char separator = detectCsvSeparator(text);
    summary.separator = separator;
    CsvRecordParser parser(separator);
    std::vector<std::string_view> fields;
    std::size_t next = 0;
    int lineBreaks = 0;
    if (!parser.parse(text, 0, fields, next, lineBreaks)) {
        error = lineError(1 + lineBreaks, "a quote opened here is never closed");
        return -1;
    }
    std::vector<MappedColumn> columns;
    int companyColumn = -1, regionColumn = -1, industryColumn = -1;
    // Record columns already taken. The first cell naming a column gets it, and a later one, even
    // under another accepted heading, is listed as ignored.
    std::vector<const RecordColumn*> seen;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string header;
        if (utf8)
            header.assign(fields[i]);
        else
            platform::GbkTable::get().appendUtf8(fields[i], header);
        header = std::string(trimmed(header));
        // The region and industry headings are matched apart from the record columns, so such a
        // column may also be stored as a field, or be unknown to the record and still be used.
        if (!options.regionColumn.empty() && header == options.regionColumn && regionColumn < 0)
            regionColumn = static_cast<int>(i);
        if (!options.industryColumn.empty() && header == options.industryColumn &&
            industryColumn < 0)
            industryColumn = static_cast<int>(i);
        const RecordColumn* c = findRecordColumn(header);
        const bool repeat = c != nullptr && std::find(seen.begin(), seen.end(), c) != seen.end();
        if (c == nullptr) {
            if (!header.empty() &&
                std::find(summary.unknownColumns.begin(), summary.unknownColumns.end(), header) ==
                    summary.unknownColumns.end())
                summary.unknownColumns.push_back(header);
            // A null entry is added for each cell that is not imported; without it the later
            // columns would shift against the row's cells.
            columns.push_back(MappedColumn{nullptr, false});
            continue;
        }
        if (repeat || c->kind == ColumnKind::ignored) {
            summary.ignoredColumns.push_back(header);
            columns.push_back(MappedColumn{nullptr, false});
            continue;
        }
        seen.push_back(c);
        summary.usedColumns.push_back(header);
        const std::string_view name = c->name;
        columns.push_back(
            MappedColumn{c, name == "idName" || name == "idSex" || name == "idNumber"});
        // Set only for a first, mapped occurrence, so the entry at this index has a column.
        if (name == "companyName") companyColumn = static_cast<int>(i);
    }
    if (companyColumn < 0) {
        error = lineError(1, "no column holds the company name (companyName or 公司名称)");
        return -1;
    }
    if (!options.regionColumn.empty() && regionColumn < 0) {
        error =
            lineError(1, "no column is named \"" + options.regionColumn + "\" (--region-column)");
        return -1;
    }
    if (!options.industryColumn.empty() && industryColumn < 0) {
        error = lineError(
            1, "no column is named \"" + options.industryColumn + "\" (--industry-column)");
        return -1;
    }

    // Every row, checked and placed; skipped rows named.
    std::vector<std::size_t> rows;
    DuplicateRows duplicates(columns, companyColumn, utf8);
    try {
        // A guess of 128 bytes per row, to avoid repeated growth: a file of 1,280,000 bytes
        // reserves 10,016 offsets.
        rows.reserve(text.size() / 128 + 16);
        // The header may span several lines when a quoted heading holds a break, so the first
        // row's line is counted and not assumed to be 2.
        int line = 1 + lineBreaks;
        std::size_t pos = next;
        std::size_t lastPercentAt = 0;
        while (pos < text.size()) {
            const std::size_t start = pos;
            if (!parser.parse(text, start, fields, pos, lineBreaks)) {
                error = lineError(line + lineBreaks, "a quote opened here is never closed");
                return -1;
            }
            if (parser.straddlingQuoteLine() >= 0) {
                // The parser counts lines from the start of the record, with a negative value for
                // no such quote, so the record's own line is added.
                const int opened = line + parser.straddlingQuoteLine();
                if (!options.lenient) {
                    error = lineError(opened, kStraddlingQuoteText);
                    return -1;
                }
                summary.straddlingQuoteLines.push_back(opened);
            }
            // A wholly empty line gives one empty field. It is passed over without being listed,
            // unlike a row that has other cells but no company name.
            const bool emptyLine = fields.size() == 1 && fields[0].empty();
            if (!emptyLine) {
                if (static_cast<std::size_t>(companyColumn) < fields.size() &&
                    !isBlank(fields[static_cast<std::size_t>(companyColumn)])) {
                    CsvDuplicateRow repeat;
                    const bool duplicate = duplicates.check(fields, line, repeat);
                    if (duplicate) summary.duplicateRows.push_back(std::move(repeat));
                    // Duplicates are listed in either mode. When they are skipped, they are not
                    // remembered either, so later rows are compared with imported rows only.
                    if (!duplicate || !options.skipDuplicates) {
                        // Only the offset is kept, so memory grows by a few bytes per row here and
                        // not by the row's text.
                        rows.push_back(start);
                        duplicates.remember(line);
                    }
                } else {
                    summary.skippedLines.push_back(line);
                }
            }
            line += lineBreaks;
            if (options.percent && pos - lastPercentAt > (8u << 20)) {
                lastPercentAt = pos;
                // The scan covers 3 to 10 percent: halfway through the text, 3 + 3 = 6. It is
                // updated after each further 8 MiB or so.
                options.percent->store(3 + static_cast<int>(pos * 7 / text.size()));
            }
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the rows of " + csvPath;
        failure = CsvImportFailure::writeFailed;
        return -1;
    }
    if (rows.empty()) {
        error = summary.skippedLines.empty()
                    ? lineError(2, "the file holds no row below its header: nothing to import")
                    : lineError(summary.skippedLines.front(),
                                "no row has a company name: nothing to import");
        return -1;
    }
    // Row count plus numbering base has to stay within a signed 32-bit integer; the comparison is
    // made in 64 bits so that it cannot overflow itself.
    if (static_cast<std::int64_t>(rows.size()) > std::int64_t{0x7FFFFFFF} - kDefaultNumberingBase) {
        error = "too many rows";
        return -1;
    }
    if (options.percent) options.percent->store(10);

    // Build in DIR.part; rename at the end.
    failure = CsvImportFailure::writeFailed;
    // A sibling of the target, so the final rename normally stays within one file system and needs
    // no copying.
    const std::string part = target + ".part";
    if (fs::exists(part, ec)) {
        // A folder of this name is deleted only if its contents look like an earlier import's;
        // anything else stops the import.
        if (!fs::is_directory(part, ec) || !looksLikeImportLeftover(part)) {
            error = part + " exists and is no leftover of an import; remove it first";
            return -1;
        }
        fs::remove_all(part, ec);
    }
    // Taken before the offsets are moved into the source, after which `rows` no longer holds them.
    const std::int64_t rowCount = static_cast<std::int64_t>(rows.size());
    CsvRecordSource source(text, separator, utf8, std::move(columns), regionColumn, industryColumn,
                           std::move(rows), options.percent);
    FolderWriteOptions write;
    write.records = rowCount;
    write.threads = options.threads;
    write.recordsPerFile = options.recordsPerFile;
    const int rc = writeDatabaseFolder(part, source, write, error);
    if (rc == 0) {
        // Removes an empty folder only: if something was put there during the import, the removal
        // fails, and the rename then reports the error.
        if (fs::exists(target, ec)) fs::remove(target, ec);  // an empty folder
        fs::rename(part, target, ec);
        if (ec) error = "cannot rename " + part + " to " + target + ": " + ec.message();
    }
    if (rc != 0 || ec) {
        // A separate error code, as a failed clean-up must not replace the cause already described
        // in `error`.
        std::error_code ignored;
        fs::remove_all(part, ignored);
        return -1;
    }
    summary.imported = rowCount;
    // The totals are read after the writer has returned, when the rows have been made.
    summary.cutFields = source.cut();
    summary.replacedCharacters = source.replaced();
    summary.badNumbers = source.badNumbers();
    if (options.percent) options.percent->store(100);
    failure = CsvImportFailure::none;
    return 0;
}

}  // namespace zorvik
