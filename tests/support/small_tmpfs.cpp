/*
 * Mounts a size-limited tmpfs over a folder so that tests meet a truly full or read-only disk. A
 * failed mount leaves mounted_ false and a reason to report. Call fill only once mounted() is
 * true, because it writes until the file system refuses more.
 */
#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zorvik::testing {

SmallTmpfs::SmallTmpfs(const std::string& folder, std::size_t bytes)
    : folder_(std::filesystem::absolute(folder).string()), bytes_(bytes) {
    if (::geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root";
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallTmpfs::fill() {
    const std::string path = folder_ + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    // A short write still counts as progress; the loop ends when a whole-block write fails, and
    // single bytes then take what is left.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {  // the last bytes of a partial block
    }
    ::close(fd);
}

void SmallTmpfs::unfill() { ::unlink((folder_ + "/filler").c_str()); }

bool SmallTmpfs::setReadOnly(bool readOnly) {
    if (!mounted_) return false;
    // Repeats the mount's options so that only the read-only flag changes. Going read-only fails
    // while a file there is open for writing.
    const std::string options = "size=" + std::to_string(bytes_) + ",mode=0755";
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                   options.c_str()) == 0;
}

}  // namespace zorvik::testing
