/*
 * Opens and maps the data files once, then serves record reads from the mapping or by positioned
 * reads. reset fills files_, one entry per slot of the name table, and the reads after it only
 * look entries up, so they share the table without a lock. readMapped tries the mapping first and
 * falls back to read, which needs only the descriptor. releasePages gives mapped pages back after
 * a scan, and closeAll undoes what reset did.
 */
#include "db/data_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_env.h"
#include "platform/guarded_copy.h"
#include "platform/settings.h"

namespace zorvik {

DataFiles::~DataFiles() { closeAll(); }

void DataFiles::closeAll() {
    for (File& f : files_) {
        // The mapping and the descriptor are tested apart, because an empty file or one whose
        // mapping failed is open without a map.
        if (f.map != nullptr)
            ::munmap(const_cast<unsigned char*>(f.map), static_cast<size_t>(f.mapSize));
        if (f.fd >= 0) ::close(f.fd);
        // Clearing the entry keeps a second closeAll from closing a descriptor number that may by
        // then belong to another file.
        f = File{};
    }
}

void DataFiles::reset(std::string dataFolder, const DatabaseDescription* description) {
    closeAll();
    folder_ = std::move(dataFolder);
    description_ = description;
    // Slots that are skipped below keep their entry with fd -1, so a locator's fileNo indexes the
    // table directly. A null description leaves the table empty, and reads then return -1.
    files_.assign(description ? static_cast<std::size_t>(description->slotCount()) : 0, File{});
    // Every file is opened and mapped now, once, so reads need no lock.
    for (std::size_t k = 0; k < files_.size(); ++k) {
        File& f = files_[k];
        if (!description_->isPlainFileName(static_cast<int>(k))) continue;
        // The name is appended as it is, so dataFolder must end with a separator.
        const std::string path = folder_ + description_->fileName(static_cast<int>(k));
        const int fd = platform::openRegularFile(path, O_RDONLY);
        if (fd < 0) continue;
        f.fd = fd;
        struct stat st {};
        if (::fstat(fd, &st) == 0) f.size = st.st_size;
        if (f.size > 0) {
            void* p =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            // A failed mapping is no error: map stays null and readMapped goes through read.
            if (p != MAP_FAILED) {
                f.map = static_cast<const unsigned char*>(p);
                f.mapSize = st.st_size;
            }
        }
    }
}

std::int64_t DataFiles::totalBytes() const {
    std::int64_t total = 0;
    for (const File& f : files_) total += f.size;
    return total;
}

const DataFiles::File* DataFiles::fileFor(int fileNo) const {
    if (fileNo < 0 || fileNo >= static_cast<int>(files_.size())) return nullptr;
    const File& f = files_[static_cast<std::size_t>(fileNo)];
    return f.fd >= 0 ? &f : nullptr;
}

int DataFiles::read(int fileNo, std::int64_t offset, int length, void* dest, bool unscramble) {
    if (length <= 0 || offset < 0) return -1;
    const File* f = fileFor(fileNo);
    if (f == nullptr) return -1;
    char* p = static_cast<char*>(dest);
    int done = 0;
    while (done < length) {
        // pread takes its own offset and moves no shared file position, so threads can use one
        // descriptor at once. A short read goes on where it stopped: 4096 of 6176 bytes leave 2080
        // to read at offset + 4096.
        ssize_t n = ::pread(f->fd, p + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    if (done <= 0) return -1;
    // Only the bytes that arrived are unscrambled; the rest of dest still holds the caller's data.
    if (unscramble) xorBytes(dest, static_cast<std::size_t>(done), platform::settings().fileKey);
    return done;
}

int DataFiles::readMapped(int fileNo, std::int64_t offset, int length, void* dest,
                          bool unscramble) {
    if (length <= 0 || offset < 0) return -1;
    const File* f = fileFor(fileNo);
    if (f == nullptr) return -1;
    // The whole range must lie inside the mapping. With mapSize 10000, 6176 bytes at offset 6176
    // would end at 12352, so read takes over and returns the 3824 bytes there are.
    if (f->map != nullptr && offset + length <= f->mapSize &&
        platform::guardedCopy(dest, f->map + offset, static_cast<std::size_t>(length),
                              unscramble ? platform::settings().fileKey : 0)) {
        return length;
    }
    return read(fileNo, offset, length, dest, unscramble);
}

}  // namespace zorvik

namespace zorvik {

void DataFiles::releasePages(const RecordLocator* locs, int n) {
    if (locs == nullptr || n <= 0 || files_.empty()) return;
    // One span per file, from its lowest record start to its highest record end; -1 marks a file
    // that no locator names. Pages between the records are dropped too, which costs no more than
    // mapping them again.
    std::vector<std::int64_t> low(files_.size(), -1), high(files_.size(), -1);
    for (int i = 0; i < n; ++i) {
        const int k = locs[i].fileNo;
        if (k < 0 || k >= static_cast<int>(files_.size()) ||
            files_[static_cast<std::size_t>(k)].map == nullptr)
            continue;
        const std::int64_t from = locs[i].fileOffset, to = from + kRecordSize;
        auto& lo = low[static_cast<std::size_t>(k)];
        auto& hi = high[static_cast<std::size_t>(k)];
        if (lo < 0 || from < lo) lo = from;
        if (to > hi) hi = to;
    }
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    for (std::size_t k = 0; k < files_.size(); ++k) {
        if (low[k] < 0) continue;
        const File& f = files_[k];
        // madvise needs a page-aligned start, so the span is widened to whole pages. With
        // 4096-byte pages, a record from 6176 to 12352 gives 4096 to 16384, cut to mapSize if the
        // file ends sooner.
        const std::int64_t from = low[k] / page * page;
        const std::int64_t to = std::min(f.mapSize, (high[k] + page - 1) / page * page);
        if (to > from)
            ::madvise(const_cast<unsigned char*>(f.map) + from, static_cast<size_t>(to - from),
                      MADV_DONTNEED);
    }
}

}  // namespace zorvik
