#pragma once
// The column files: a compact copy, in locator-file order, of the fields the keyword
// searches look at (one file per search range) and of the digits of the nine telephone,
// mobile and fax fields (the number lookup). Each file is mapped read-only and scanned at
// memory speed instead of reading every record from its data file. The layout is in
// docs/formats.md ("Column files").
//
// A file is used only while it matches what it was made from: the record count, a checksum
// of the locators, and the stamp (size, modification time in nanoseconds, inode) of the
// locator file and of every data file the name table names, as build tools
// do for their inputs; and only with this program's content version. Each block of
// kColumnBlockRecords records carries a CRC32C, checked when the block is first used: the
// records of a bad block are read from their data files instead, and a new set is made.
// The builder writes the files into config/ (zorvik-build demo and columns); the program,
// finding none that fits, makes them once in the background into user/.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/locator_checksum.h"
#include "platform/file_stamp.h"
#include "platform/mapped_file.h"
#include "platform/ui_port.h"

namespace zorvik {

struct DatabaseDescription;

inline constexpr int kColumnCount = 7;   // ranges 0..5, then the number digits
inline constexpr int kNumberColumn = 6;  // digits of phone1..3, mobile1..3, fax1..3
inline constexpr int kColumnHeaderSize = 128;
// What the columns hold, as a number: raised whenever a column's content changes (a field
// more, another form of a number), so that sets of an older content are made anew.
// 2: the digits column holds each number field's normal form (search/phone_number.h).
inline constexpr std::uint32_t kColumnContentVersion = 2;
// Records per checksummed block (each column's and each range's signatures).
inline constexpr std::size_t kColumnBlockRecords = 4096;
// The signature file: for each range and record, the pair signature of the record's part
// of that range's column (search/pair_signature.h). Optional: without it (or with one that
// names another database) the searches look at every record's part.
inline constexpr int kSignatureFile = 7;
// The region file: for each group of records (the companies of one province of the region
// index, and a group of those of none), the group's places in ascending order and, per range,
// their signatures and parts of the column side by side in that order. A search within a
// province reads its companies' few megabytes there, one after the other, instead of lines
// spread over every range's whole column and signatures. Optional, like the signatures.
inline constexpr int kRegionFile = 8;
// Group 0: records of no province; group p: province slot p (search/region_catalogue.h).
inline constexpr int kRegionGroups = 35;

// "10200.kc0" ... "10200.kc6"; "10200.kcs" for kSignatureFile, "10200.kcr" for kRegionFile.
std::string columnFileName(int column);

// The stamps a column set records of the files it was made from (platform/file_stamp.h).
using platform::FileStamp;
using platform::stampOf;

// What a column set is made from and must match to be used.
struct ColumnSource {
    std::uint32_t recordCount = 0;
    std::uint64_t locatorChecksum = 0;
    // The locator file's stamp, then each data file's the name table names, in its order.
    std::vector<FileStamp> files;
    bool operator==(const ColumnSource&) const = default;
};

// What an opened database's columns are made from: its locators, and the stamps of
// config/10200.cmn below `databaseDir` and of the data files its name table names.
ColumnSource sourceOf(const std::string& databaseDir, const DatabaseDescription& description,
                      const RecordLocator* locators, std::size_t n);

// Reads the scrambled bytes of record `loc` (kRecordSize bytes into `record`; bytes past
// the end of a short file left as the caller set them). False when it cannot be read.
using ScrambledRecordReader = std::function<bool(const RecordLocator& loc, unsigned char* record)>;

// Writes the seven column files and the signature file into `outDir` (each through a
// temporary name and a rename, so a reader never sees half a file), naming `source` (taken
// before the records are read, so a change while they are read leaves the set unused). `progress`
// (0..100) is called now and then from the calling thread; `stop` ends the work early (returns -1).
// Uses up to `threads` helper threads to read records. With `groups` (each place's group,
// 0 .. kRegionGroups - 1, n of them), the region file too. Returns 0, or -1 with `error` (UTF-8).
int writeColumnFiles(const std::string& outDir, const RecordLocator* locators, std::size_t n,
                     const ColumnSource& source, const ScrambledRecordReader& reader, int threads,
                     const std::function<void(int)>& progress, const std::atomic<bool>* stop,
                     std::string& error, const std::vector<std::uint8_t>* groups = nullptr);

// Each of the `n` places' group for the region file: the province slot whose list in the
// region index of `databaseDir` (config/10200.pki, .pib) first holds the place's locator, or
// 0. All 0 when the index cannot be read.
std::vector<std::uint8_t> regionGroupsOf(const std::string& databaseDir,
                                         const RecordLocator* locators, std::size_t n);

// The builder's form: reads the database folder `databaseDir` (config/, data/) directly
// and writes its column files into `databaseDir`/config. Returns 0, or -1 with `error`.
int writeColumnFilesForFolder(const std::string& databaseDir,
                              const std::function<void(int)>& progress, std::string& error);

// True when `databaseDir`/config holds a complete set (with signatures) that fits the
// folder's database (its headers checked, not its blocks).
bool columnFilesFitFolder(const std::string& databaseDir);

// One group's part of one range in the region file: the group's places (ascending) and,
// for member j, its signature and its part text[starts[j], starts[j + 1]) (scrambled).
struct RegionPart {
    const std::uint32_t* places = nullptr;
    std::size_t count = 0;
    const std::uint64_t* signatures = nullptr;
    const std::uint32_t* starts = nullptr;
    const unsigned char* text = nullptr;
    std::uint64_t textSize = 0;
    std::size_t firstBlock = 0;  // its first block among the region file's
};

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

// The column files of one database, mapped read-only. Thread-safe once opened. The pages a
// search touches stay mapped (the kernel reclaims clean file pages when memory runs short).
class ColumnSet {
  public:
    ColumnSet() = default;
    ~ColumnSet();
    ColumnSet(const ColumnSet&) = delete;
    ColumnSet& operator=(const ColumnSet&) = delete;

    // Where each data file's records lie among the places (a record's place is its index in
    // the locator file). When the locator file lists each data file's records in order, one
    // after the other (as the builder writes it): data file f's record k is at place
    // runs[f].first + k, for k < runs[f].count, and `ordinals` is empty. Otherwise `runs` is
    // empty and ordinals[fileNo][fileOffset / kRecordSize] is the place (kNoOrdinal: none).
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    struct Places {
        std::vector<Run> runs;
        std::vector<std::vector<std::uint32_t>> ordinals;
    };
    static constexpr std::uint32_t kNoOrdinal = 0xFFFFFFFFu;  // a slot of no record
    // The places of the `n` locators (the locator file's own), in one pass over them.
    static Places placesOf(const RecordLocator* locators, std::size_t n);

    // Maps the seven files of `dir` when each matches `source` and this program's versions;
    // false (nothing mapped) when one is missing, malformed, its header's checksum fails or
    // it matches something else. `locators` (the locator file's own, `source.recordCount` of
    // them) give each record's place in the columns. Reads the headers and their tables only:
    // the blocks are checked as they are first used.
    bool open(const std::string& dir, const ColumnSource& source, const RecordLocator* locators);
    // The same with the places already worked out from those locators (placesOf).
    bool open(const std::string& dir, const ColumnSource& source, const Places& places);

    // Called once, from the thread that finds it, when a block fails its checksum (the set
    // serves on, its bad blocks read from the records). Set before the set is shared.
    void setDamageHandler(std::function<void()> handler) { onDamage_ = std::move(handler); }
    bool damaged() const { return damaged_.load(); }

    // The place of the record `loc` names, or -1 when the columns do not hold it (a
    // locator of no record of the locator file).
    // Inline: a keyword search asks once per record. When the locator file lists each data
    // file's records in order, one after the other (as the builder writes it), the place
    // is worked out from the data file's first place instead of looked up.
    std::int64_t ordinalOf(const RecordLocator& loc) const {
        if (loc.fileNo < 0 || loc.fileOffset % kRecordSize != 0) return -1;
        const auto file = static_cast<std::size_t>(loc.fileNo);
        const std::size_t k = loc.fileOffset / kRecordSize;
        const std::vector<Run>& runs = places_.runs;
        if (!runs.empty()) {
            if (file >= runs.size() || k >= runs[file].count) return -1;
            return runs[file].first + k;
        }
        if (file >= places_.ordinals.size()) return -1;
        const std::vector<std::uint32_t>& places = places_.ordinals[file];
        if (k >= places.size() || places[k] == kNoOrdinal) return -1;
        return places[k];
    }
    const Column& column(int c) const { return columns_[c]; }
    // True when the block holding `place` of column `c` (its starts and text) matches its
    // checksum; only then may record `place`'s part be read. Checks the block on first use.
    bool columnBlockSound(int c, std::size_t place) const {
        return blockSound(c, place / kColumnBlockRecords);
    }
    // Range r's signatures (scrambled text's pairs), one per record in column order, or
    // null when the signature file is missing or does not fit.
    const std::uint64_t* signatures(int range) const {
        return signatures_ != nullptr ? signatures_ + static_cast<std::size_t>(range) * count_
                                      : nullptr;
    }
    // True when the block holding `place` of range r's signatures matches its checksum;
    // only then may its signature be used (a record of a bad block is searched in full).
    bool signatureBlockSound(int range, std::size_t place) const {
        return blockSound(kColumnCount + range, place / kColumnBlockRecords);
    }
    std::size_t count() const { return count_; }
    const std::string& folder() const { return dir_; }

    // True when the region file is mapped.
    bool hasRegions() const { return regionBlocks_ > 0; }
    // The group whose places hold `place`, or -1 (none does, or no region file).
    int regionGroupOf(std::size_t place) const;
    // Group g's part of range r, or null without a region file.
    const RegionPart* regionPart(int group, int range) const {
        return hasRegions() ? &regions_[group][range] : nullptr;
    }
    // True when the block holding member j of `part` matches its checksum (its places,
    // signatures, starts and text); only then may member j be read. Checks it on first use.
    bool regionBlockSound(const RegionPart& part, std::size_t j) const {
        return blockSound(kRegionTable, part.firstBlock + j / kColumnBlockRecords);
    }
    // Where the region file's text may be read up to (for compares that read ahead).
    const char* regionReadableEnd() const { return regionEnd_; }

    // Checks every block not checked yet, column by column, then the signatures and the
    // region file's blocks, reading the files' bytes into a buffer instead of through the
    // mapping, so the pages of what no search reads do not stay in the process. Ends early
    // when `stop` is set; `beforeBlock`, when given, is called before each block is checked
    // (it may wait, to let searches have the machine). Any thread; searches may run meanwhile.
    void checkAllBlocks(const std::atomic<bool>& stop,
                        const std::function<void()>& beforeBlock = {}) const;

  private:
    // The columns, each range's signatures, the region file's blocks.
    static constexpr int kRegionTable = kColumnCount + 6;
    static constexpr int kTables = kRegionTable + 1;
    enum : unsigned char { kUnchecked = 0, kSound = 1, kBad = 2 };
    bool blockSound(int table, std::size_t block) const {
        const unsigned char s = state_[table][block].load(std::memory_order_acquire);
        if (s != kUnchecked) return s == kSound;
        return checkBlock(table, block, nullptr);
    }
    struct Copies;  // buffers a check reads the files' bytes into (checkAllBlocks)
    bool checkBlock(int table, std::size_t block, Copies* copies) const;
    bool checkRegionBlock(std::size_t block, Copies* copies) const;
    void openSignatures(const std::string& dir, const ColumnSource& source);
    void openRegions(const std::string& dir, const ColumnSource& source);
    bool openFiles(const std::string& dir, const ColumnSource& source);

    // The columns, then the signature file and the region file.
    platform::ReadOnlyMapping maps_[kColumnCount + 2];
    Column columns_[kColumnCount];
    const std::uint64_t* signatures_ = nullptr;
    // Per table (the columns, then range r's signatures at kColumnCount + r): each block's
    // stored CRC32C (little-endian u32s inside the mapping) and what its check found.
    const unsigned char* checksums_[kTables] = {};
    std::unique_ptr<std::atomic<unsigned char>[]> state_[kTables];
    std::size_t blocks_ = 0;
    RegionPart regions_[kRegionGroups][6] = {};
    std::size_t regionBlocks_ = 0;  // blocks of the region file (0: none mapped)
    // Per region block: its group and range (the part it belongs to).
    std::vector<std::uint8_t> regionBlockPart_;
    const char* regionEnd_ = nullptr;
    std::function<void()> onDamage_;
    mutable std::atomic<bool> damaged_{false};
    Places places_;
    std::size_t count_ = 0;
    std::string dir_;
};

class DatabaseState;
class SearchProgress;

inline constexpr int kColumnSweepIdleMs = 3000;

// The column files of one database folder: the set the searches use and the background work
// that finds or makes it. The workspace holds one; its thread is handed the database, the
// searches' progress and the status line at start() and is joined by stop() and by the
// destructor.
// The fewest records for which a column set is made when none fits.
inline constexpr std::size_t kColumnSetBuildFrom = 50000;

class ColumnFiles {
  public:
    ColumnFiles();
    ~ColumnFiles();  // stop()
    ColumnFiles(const ColumnFiles&) = delete;
    ColumnFiles& operator=(const ColumnFiles&) = delete;

    // After the database `db` of the folder `databaseFolder` has opened, on a background
    // thread (so the window's first page does not wait for it): looks for column files
    // matching it in user/, then in config/, and maps the first that fit with their record
    // signatures. The searches check each block as they first use it; the rest of the blocks
    // are checked once the columns have been idle for kColumnSweepIdleMs (no search has asked
    // for them since the start or the last search), on that thread at a lower priority,
    // pausing whenever a search asks for the columns meanwhile, so the check never competes
    // with the first searches. When none fit, or those that fit have no signatures (they are
    // then used meanwhile), or a block of the set in use fails its checksum, and the database
    // holds at least `buildFrom` records, makes a set into user/ on that thread, writing
    // "正在准备快速检索: N%" to the status line of `status` while the line shows nothing else
    // of a search (no write of `searches` since the set was begun), and maps it when done.
    // Searches meanwhile read records as before. GUI thread; `status` is written from the
    // background thread (it must be safe from any thread, as the window's fields are). `db`,
    // `searches` and `status` must outlive stop(). `before`, when given, runs first on that
    // thread (the program maps the quick search's block files there).
    void start(DatabaseState& db, const SearchProgress& searches, const std::string& databaseFolder,
               platform::WindowFields& status, std::size_t buildFrom = kColumnSetBuildFrom,
               std::function<void()> before = {});
    // Ends and joins the background work (at exit, and before the database closes).
    void stop();
    // Waits for the background work to finish, the check of every block done now instead of
    // at idle (tests and benchmarks).
    void wait();
    // The column set searches use, or null while there is none (searches then read records).
    // While start() is still looking at the files (milliseconds), waits for it. Any thread.
    std::shared_ptr<const ColumnSet> current() const;
    // Puts `set` (or none) in use in place of the one found: tests and benchmarks that run a
    // search with and without columns.
    void installForTest(std::shared_ptr<const ColumnSet> set);

    struct Background;

  private:
    std::shared_ptr<Background> bg_;
};

}  // namespace zorvik
