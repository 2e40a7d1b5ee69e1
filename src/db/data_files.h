#pragma once
// The data files of an open database, opened once when the database opens and kept open
// (and mapped) for the life of the database state, so records are never read by an
// open-seek-read-close per record. A file truncated underneath only yields short or failed
// reads, never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "db/database_files.h"

namespace zorvik {

class DataFiles {
  public:
    DataFiles() = default;
    ~DataFiles();
    DataFiles(const DataFiles&) = delete;
    DataFiles& operator=(const DataFiles&) = delete;

    // Closes what is open, then opens and maps every file the name table names (plain
    // names only). The description must outlive this object (or the next reset).
    // REQUIRES: no read runs concurrently with reset.
    void reset(std::string dataFolder, const DatabaseDescription* description);

    // Reads `length` bytes at `offset` of data file `fileNo` into `dest` with positioned
    // reads (unscrambled if asked; the bytes not read are left as they were). Returns the
    // number of bytes read, or -1 when the file number is not a plain name of the table or
    // the file cannot be opened or read. Thread-safe.
    int read(int fileNo, std::int64_t offset, int length, void* dest, bool unscramble);

    // The same result, copied out of the file's memory mapping when the range lies inside
    // it (the fast path for page reads); otherwise, or when the file shrank since it was
    // mapped, through read(). Thread-safe.
    int readMapped(int fileNo, std::int64_t offset, int length, void* dest, bool unscramble);

    // Drops this process's mapping of the pages that hold the records `locs` name (the
    // data stay in the page cache), so scanning a large set does not make the mapped file
    // count as the program's memory. Thread-safe; a later read maps the pages again.
    void releasePages(const RecordLocator* locs, int n);

    // The sizes of the open data files together, in bytes (as they were at reset).
    std::int64_t totalBytes() const;

  private:
    struct File {
        int fd = -1;  // -1: not a plain name, or the file could not be opened
        const unsigned char* map = nullptr;
        std::int64_t mapSize = 0;
        std::int64_t size = 0;
    };
    // File `fileNo`'s entry when it is open, or null.
    const File* fileFor(int fileNo) const;
    void closeAll();

    std::string folder_;
    const DatabaseDescription* description_ = nullptr;
    std::vector<File> files_;
};

}  // namespace zorvik
