/*
 * Wraps two kinds of shared mapping, a writable one of a size the caller chooses and a read-only
 * one of a whole file. Each open closes the old mapping first and sets the members only after
 * every step succeeded, so a failure leaves the object closed. The descriptor stays open beside
 * the mapping: it carries the writer's lock and serves the reader's positioned reads.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_env.h"

namespace zorvik::platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path, std::size_t size) {
    close();
    int fd = openRegularFile(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) return false;
    // close may change errno, so the cause of the failure is saved and put back for the caller.
    auto fail = [fd] {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    };
    // Locked before the space is reserved, so a file in use by another instance is not extended.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
    // Every mapped byte gets its disk block now: a store into a page the file system could
    // not back (a full disk, a sparse extension) would otherwise end the program by SIGBUS.
    if (!envReserve(fd, static_cast<std::int64_t>(size))) return fail();
    // mmap refuses a length of 0, so an empty file stays open with a null data_; isOpen and flush
    // allow for that.
    if (size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return fail();
        data_ = static_cast<unsigned char*>(p);
    }
    fd_ = fd;
    size_ = size;
    return true;
}

bool MappedFile::flush() {
    if (data_ == nullptr) return fd_ >= 0;
    return ::msync(data_, size_, MS_SYNC) == 0;
}

void MappedFile::close() {
    if (data_ != nullptr) {
        ::msync(data_, size_, MS_SYNC);
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    size_ = 0;
}

ReadOnlyMapping::~ReadOnlyMapping() { close(); }

bool ReadOnlyMapping::open(const std::string& path) {
    close();
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    void* p = nullptr;
    // As above, an empty file is not mapped; open_ rather than data_ then tells that it is open.
    if (st.st_size > 0) {
        p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
    }
    fd_ = fd;
    data_ = static_cast<unsigned char*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
    device_ = st.st_dev;
    // Taken from the same fstat as the size, for sameFileAs to compare with later.
    stamp_ = stampOf(st);
    open_ = true;
    return true;
}

void ReadOnlyMapping::close() {
    if (data_ != nullptr) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

bool ReadOnlyMapping::readAt(std::size_t offset, void* out, std::size_t n) const {
    // Written as a subtraction because offset + n could wrap: with size_ 100 and offset 90, n may
    // be at most 10.
    if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
    auto* to = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // 0 means the file now ends before the range does, so it counts as a failure; pread may
        // also deliver less than asked, hence the loop.
        if (got <= 0) return false;
        to += got;
        offset += static_cast<std::size_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void ReadOnlyMapping::readAhead() const {
    // The kernel reads ahead at most its read-ahead window per call, so the file is advised
    // a window at a time. Advice only: when refused, the first reader waits for the disk.
    constexpr std::size_t kPiece = 128 * 1024;
    for (std::size_t at = 0; data_ != nullptr && at < size_; at += kPiece)
        ::madvise(data_ + at, std::min(kPiece, size_ - at), MADV_WILLNEED);
}

bool ReadOnlyMapping::sameFileAs(const std::string& path) const {
    if (!open_) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_dev == device_ && stampOf(st) == stamp_;
}

}  // namespace zorvik::platform
