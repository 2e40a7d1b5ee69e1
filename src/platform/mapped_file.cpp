#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path, std::size_t size) {
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return false;
    }
    if (size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return false;
        }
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

}  // namespace zorvik::platform
