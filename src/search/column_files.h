#pragma once
// The column files: a compact copy, in locator-file order, of the fields the keyword
// searches look at (one file per search range) and of the digits of the nine telephone,
// mobile and fax fields (the number lookup). Each file is mapped read-only and scanned at
// memory speed instead of reading every record from its data file. The layout is in
// docs/formats.md ("Column files").
//
// A file names the database it was made from (record count, locator file size, a checksum
// of the locators, the data files' total size); a file that names another database is
// not used. The builder writes them into config/ (zorvik-build demo and columns); the
// program, finding none that fits, makes them once in the background into user/.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/database_identity.h"

namespace zorvik {

struct DatabaseDescription;

inline constexpr int kColumnCount = 7;   // ranges 0..5, then the number digits
inline constexpr int kNumberColumn = 6;  // digits of phone1..3, mobile1..3, fax1..3
inline constexpr int kColumnHeaderSize = 64;
// The signature file: for each range and record, the pair signature of the record's part
// of that range's column (search/pair_signature.h). Optional: without it (or with one that
// names another database) the searches look at every record's part.
inline constexpr int kSignatureFile = 7;

// "10200.kc0" ... "10200.kc6"; "10200.kcs" for kSignatureFile.
std::string columnFileName(int column);

// Reads the scrambled bytes of record `loc` (kRecordSize bytes into `record`; bytes past
// the end of a short file left as the caller set them). False when it cannot be read.
using ScrambledRecordReader = std::function<bool(const RecordLocator& loc, unsigned char* record)>;

// Writes the seven column files and the signature file into `outDir` (each through a
// temporary name and a rename, so a reader never sees half a file). `progress` (0..100) is called
// now and then from the calling thread; `stop` ends the work early (returns -1). Uses up to
// `threads` helper threads to read records. Returns 0, or -1 with `error` (UTF-8).
int writeColumnFiles(const std::string& outDir, const RecordLocator* locators, std::size_t n,
                     const DatabaseIdentity& identity, const ScrambledRecordReader& reader,
                     int threads, const std::function<void(int)>& progress,
                     const std::atomic<bool>* stop, std::string& error);

// The builder's form: reads the database folder `databaseDir` (config/, data/) directly
// and writes its column files into `databaseDir`/config. Returns 0, or -1 with `error`.
int writeColumnFilesForFolder(const std::string& databaseDir,
                              const std::function<void(int)>& progress, std::string& error);

// One mapped column file.
struct Column {
    const unsigned char* text = nullptr;  // scrambled; record i's part is [start(i), start(i + 1))
    const unsigned char* offsets = nullptr;
    std::uint64_t textSize = 0;
    std::size_t count = 0;
    std::uint32_t offsetKey = 0;  // the scrambling key in each byte of a 32-bit word
    std::uint32_t start(std::size_t i) const {
        std::uint32_t v;
        __builtin_memcpy(&v, offsets + 4 * i, 4);
        return v ^ offsetKey;
    }
};

// The column files of one database, mapped read-only. Thread-safe once opened.
class ColumnSet {
  public:
    ColumnSet() = default;
    ~ColumnSet();
    ColumnSet(const ColumnSet&) = delete;
    ColumnSet& operator=(const ColumnSet&) = delete;

    // Maps the seven files of `dir` when each names `identity`; false (nothing mapped)
    // when one is missing, malformed or names another database. `locators` (the locator
    // file's own, `identity.recordCount` of them) give each record's place in the columns.
    bool open(const std::string& dir, const DatabaseIdentity& identity,
              const RecordLocator* locators);

    // The place of the record `loc` names, or -1 when the columns do not hold it (a
    // locator of no record of the locator file).
    // Inline: a keyword search asks once per record. When the locator file lists each data
    // file's records in order, one after the other (as the builder writes it), the place
    // is worked out from the data file's first place instead of looked up.
    std::int64_t ordinalOf(const RecordLocator& loc) const {
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) return -1;
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        if (!runs_.empty()) {
            if (file >= runs_.size() || k >= runs_[file].count) return -1;
            return runs_[file].first + k;
        }
        if (file >= ordinals_.size()) return -1;
        const std::vector<std::uint32_t>& places = ordinals_[file];
        if (k >= places.size() || places[k] == kNoOrdinal) return -1;
        return places[k];
    }
    const Column& column(int c) const { return columns_[c]; }
    // Range r's signatures (scrambled text's pairs), one per record in column order, or
    // null when the signature file is missing or does not fit.
    const std::uint64_t* signatures(int range) const {
        return signatures_ != nullptr ? signatures_ + static_cast<std::size_t>(range) * count_
                                      : nullptr;
    }
    std::size_t count() const { return count_; }
    const std::string& folder() const { return dir_; }

    // Drops this process's mapping of every column's pages except `keep` (-1: all), and
    // of the other ranges' signatures; the pages stay in the page cache. Keeps the
    // program's resident memory to one column.
    void releaseColumnsExcept(int keep) const;

  private:
    static constexpr std::uint32_t kNoOrdinal = 0xFFFFFFFFu;  // a slot of no record
    struct Mapping {
        void* base = nullptr;
        std::size_t size = 0;
    };
    void openSignatures(const std::string& dir, const DatabaseIdentity& identity);
    void findRuns();

    Mapping maps_[kColumnCount + 1];  // the columns, then the signature file
    Column columns_[kColumnCount];
    const std::uint64_t* signatures_ = nullptr;
    mutable std::atomic<bool> touched_[kColumnCount] = {};
    std::vector<std::vector<std::uint32_t>> ordinals_;  // [fileNo][fileOffset / kRecordSize]
    // When every data file's records are one run of places in order: data file f's
    // record k is at place runs_[f].first + k, for k < runs_[f].count (ordinals_ is then
    // dropped). Empty otherwise.
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::vector<Run> runs_;
    std::size_t count_ = 0;
    std::string dir_;
};

// The column set searches use, or null while there is none (searches then read records).
std::shared_ptr<const ColumnSet> currentColumns();
void installColumnsForTest(std::shared_ptr<const ColumnSet> set);

// After the database has opened: looks for column files naming it in config/, then in
// user/, and maps the first that fit with their record signatures (a few milliseconds a
// million records). When none fit, or those that fit have no signatures (they are then
// used meanwhile), and the database holds at least `buildFrom` records, makes them into
// user/ on a background thread, writing
// "正在准备快速检索: N%" to the status line while the line shows nothing else of a search,
// and maps them when done. Searches meanwhile read records as before. GUI thread. The work reads
// the process-wide database state.
void startColumnFiles(std::size_t buildFrom = 50000);
// Ends and joins the background work (at exit, and before a test resets the database).
void stopColumnFiles();
// Waits for the background work to finish (tests and benchmarks).
void waitForColumnFiles();

}  // namespace zorvik
