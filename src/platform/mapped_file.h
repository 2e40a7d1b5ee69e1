#pragma once
// Files mapped into memory. MappedFile: read and write (MAP_SHARED), used for the marketing
// index. The file is created when missing and extended with zero bytes to the mapped size;
// every mapped byte has its disk block before the mapping exists, so stores into it cannot
// fault on a full disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_stamp.h"

namespace zorvik::platform {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens (creating if missing) and maps `size` bytes; a shorter file is extended with
    // zeros first, and the space of all `size` bytes is reserved (envReserve). Only a regular
    // file is opened (openRegularFile). Takes an exclusive advisory lock so no other instance
    // writes it. Returns false with errno (ENOSPC when the space cannot be had) on failure,
    // leaving the object closed.
    bool open(const std::string& path, std::size_t size);
    // Flushes the mapping to the file (msync) and unmaps it; idempotent.
    void close();
    // Writes dirty pages back to the file now; false on failure.
    bool flush();

    bool isOpen() const { return data_ != nullptr || (fd_ >= 0 && size_ == 0); }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    int fd_ = -1;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A whole regular file mapped read-only (MAP_SHARED), so its bytes are read where they lie
// in the page cache instead of being copied out. The file's identity (device, inode, size,
// modification time in nanoseconds) is taken when it is mapped, so a caller can tell when
// the name now stands for another content and map it again. Pages a reader touched stay
// mapped until close (clean file pages the kernel takes back when memory runs short).
// Reading the bytes is safe from any thread; open and close are not.
class ReadOnlyMapping {
  public:
    ReadOnlyMapping() = default;
    ~ReadOnlyMapping();
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    // Maps the whole file at `path`, opened through openRegularFile (a FIFO or device is
    // refused at once). An empty file opens with size 0 and no bytes. False with errno on
    // failure, leaving the object closed.
    bool open(const std::string& path);
    void close();

    bool isOpen() const { return open_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Copies the `n` bytes at `offset` of the mapped file into `out` with positioned reads of
    // the file itself; false when they lie outside it or cannot be read.
    bool readAt(std::size_t offset, void* out, std::size_t n) const;
    // True when `path` still names the file that was mapped, unchanged as far as its
    // identity tells (one stat, no open); false when it is missing or another file.
    bool sameFileAs(const std::string& path) const;
    // Asks the kernel to read the whole file into the page cache ahead, without waiting for
    // it and without mapping a page into this process (MADV_WILLNEED): the first reader then
    // finds the pages in memory instead of waiting for the disk. Nothing when not open.
    void readAhead() const;

  private:
    bool open_ = false;
    int fd_ = -1;  // kept for readAt
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t device_ = 0;
    FileStamp stamp_;
};

}  // namespace zorvik::platform
