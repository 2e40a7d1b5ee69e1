#pragma once
// The data files of an open database, opened once at their first use and kept open (and
// mapped) for the life of the database state, so records are never read by an
// open-seek-read-close per record. A file truncated underneath only yields short or failed
// reads, never a crash.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "db/database_files.h"

namespace zorvik {

class DataFiles {
public:
    DataFiles() = default;
    ~DataFiles();
    DataFiles(const DataFiles&) = delete;
    DataFiles& operator=(const DataFiles&) = delete;

    // Closes what is open and remembers the folder and the name table; opens nothing yet.
    // The description must outlive this object (or the next reset).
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

private:
    struct File {
        int fd = -2;  // -2 not tried yet, -1 not a plain name
        const unsigned char* map = nullptr;
        std::int64_t mapSize = 0;
    };
    // Opens (and maps) file `fileNo` on first use; its entry, or null.
    const File* fileFor(int fileNo);
    void closeAll();

    std::mutex mutex_;
    std::string folder_;
    const DatabaseDescription* description_ = nullptr;
    std::vector<File> files_;
};

}  // namespace zorvik
