#pragma once
// A file mapped into memory for reading and writing (MAP_SHARED), used for the marketing
// index. The file is created when missing and extended with zero bytes to the mapped size;
// every mapped byte has its disk block before the mapping exists, so stores into it cannot
// fault on a full disk.
#include <cstddef>
#include <string>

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

}  // namespace zorvik::platform
