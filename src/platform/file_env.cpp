/*
 * Opens, reads, reserves, writes and moves files over POSIX calls, reporting failure by a false,
 * -1, null or empty result. Files named by a caller are opened through openRegularFile, which
 * admits regular files alone; the durable writers chain the smaller env functions so that one
 * failing step stops those after it. Several steps first ask failNow, which counts the call in a
 * table shared by the whole process and lets a test make it fail. Code that closes a descriptor
 * after an error sets or restores errno afterwards, because close() may overwrite it.
 */
#include "platform/file_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/gbk.h"

namespace zorvik::platform {
namespace {

struct FaultPlan {
    // Counted whether or not a fault is planned.
    long count = 0;
    // An absolute value of `count`, not the number of calls still to go.
    long failAt = 0;  // 0: none
    bool persistent = false;
};

std::mutex faultMutex;
// Indexed by the FileOp value, so its size must follow the number of enumerators; guarded by
// faultMutex.
std::array<FaultPlan, 7> plans;

// Counts a call of `op` and tells whether it must fail.
bool failNow(FileOp op) {
    std::lock_guard lock(faultMutex);
    FaultPlan& p = plans[static_cast<int>(op)];
    ++p.count;
    if (p.failAt == 0) return false;
    if (p.count == p.failAt) return true;
    return p.persistent && p.count > p.failAt;
}

}  // namespace

void injectFault(FileOp op, long nth, bool persistent) {
    std::lock_guard lock(faultMutex);
    FaultPlan& p = plans[static_cast<int>(op)];
    // Turns the relative `nth` into an absolute count: after 5 calls, nth = 1 gives failAt 6,
    // which the next call reaches. A new plan for the same `op` replaces the earlier one.
    p.failAt = p.count + nth;
    p.persistent = persistent;
}

void clearFaults() {
    std::lock_guard lock(faultMutex);
    plans = {};
}

long faultOpCount(FileOp op) {
    std::lock_guard lock(faultMutex);
    return plans[static_cast<int>(op)].count;
}

namespace {

// open() retried on EINTR.
int openRetrying(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes `length` zero bytes at `offset`; false with errno on failure.
bool writeZeros(int fd, std::int64_t offset, std::int64_t length) {
    // One block of 65536 zeros serves every call: a length of 150000 goes out as 65536, 65536 and
    // 18928 bytes when no write falls short.
    static const std::vector<char> zeros(1 << 16, 0);
    while (length > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(length, zeros.size()));
        const ssize_t w = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        offset += w;
        length -= w;
    }
    return true;
}

}  // namespace

int openRegularFile(const std::string& path, int flags, mode_t mode) {
    // O_RDONLY is not a bit that can be tested, so the access mode is masked out and compared.
    // Opens for writing are not counted here; envOpenForWrite, envCreateTemporary and
    // appendDurably count theirs as FileOp::open.
    if ((flags & O_ACCMODE) == O_RDONLY && failNow(FileOp::openRead)) {
        errno = EACCES;
        return -1;
    }
    // O_NOCTTY keeps a terminal at this path from becoming the controlling terminal before the
    // type check below turns it away.
    const int fd = openRetrying(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        // A FIFO without a reader refuses a non-blocking open for writing (ENXIO): say
        // what it is rather than that.
        struct stat st {};
        if (errno == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            errno = EINVAL;
        return -1;
    }
    // Asks the open descriptor, not the path, so the answer is about the very file that was opened
    // even if the name has changed meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder opens read-only without error, so it is caught here; for writing, open() itself
        // refuses it with EISDIR.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Takes out O_NONBLOCK alone: the other status flags, O_APPEND among them, must survive.
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool readRegularFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            content.clear();
            errno = error;
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::FILE* openStreamForWrite(const std::string& path) {
    const int fd = openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it still has to
    // be closed here.
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

std::vector<std::string> folderEntryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

bool envSyncFile(const std::string& path) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    const bool synced = envSync(fd);
    const int error = errno;
    ::close(fd);
    if (!synced) errno = error;
    return synced;
}

std::string systemReasonText(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case EACCES:
        case EPERM:
            return "没有写入权限";
        case EROFS:
            return "磁盘或文件夹只读";
        case ENOENT:
            return "文件夹不存在";
        case ENOTDIR:
            return "路径中的一项不是文件夹";
        case EISDIR:
            return "目标是一个文件夹";
        // openRegularFile sets this code for a FIFO, socket or device, hence a text narrower than
        // EINVAL's general meaning.
        case EINVAL:
            return "目标不是普通文件";
        case ELOOP:
            return "目标是符号链接";
        case EIO:
            return "磁盘读写错误";
        case EFBIG:
            return "文件过大";
        case ENAMETOOLONG:
            return "文件名过长";
        case EMFILE:
        case ENFILE:
            return "打开的文件过多";
        case ENOMEM:
            return "内存不足";
        case EBUSY:
        case ETXTBSY:
            return "文件正被使用";
        case EWOULDBLOCK:
            return "文件已被另一个程序锁定";
        case EEXIST:
            return "文件已存在";
        case EXDEV:
            return "不能跨磁盘移动文件";
        default:
            return "系统错误，错误号 " + std::to_string(error);
    }
}

std::string systemReason(int error) { return toGbk(systemReasonText(error)); }

int envOpenForWrite(const std::string& path, bool append) {
    if (failNow(FileOp::open)) {
        errno = EIO;
        return -1;
    }
    return openRegularFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
}

int envCreateTemporary(const std::string& path, std::string& tmpPath, mode_t mode) {
    if (failNow(FileOp::open)) {
        errno = EIO;
        return -1;
    }
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::string name = path + ".tmp-";
        // The array's size includes its closing NUL, so the modulus is 62: a random byte of 200
        // gives index 14, the letter O.
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        const int fd =
            openRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            tmpPath = std::move(name);
            return fd;
        }
        // Only a taken name leads to another draw; other errors end the search with errno as
        // open() left it.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool envReserve(int fd, std::int64_t size) {
    if (failNow(FileOp::reserve)) {
        errno = ENOSPC;
        return false;
    }
    // fallocate() would reject such a length with EINVAL, though there is nothing to reserve.
    if (size <= 0) return true;
    int r;
    do {
        r = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;

    // No fallocate here: write zeros where the file has no blocks. Holes read as zeros, so
    // the file's content stays what it was.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Say the file has 12288 bytes, only the first 4096 of them with blocks, and `size` is 8192.
    // The hole is found at 4096, SEEK_DATA finds nothing after it, so `data` becomes 8192 and 4096
    // zeros go in at 4096. The file is already long enough, so nothing is added at its end.
    const std::int64_t end = std::min<std::int64_t>(st.st_size, size);
    std::int64_t at = 0;
    while (at < end) {
        const off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
        // The end of a file counts as a hole, so a file without holes reports its length here and
        // the loop stops.
        if (hole < 0 || hole >= end) break;
        off_t data = ::lseek(fd, hole, SEEK_DATA);
        if (data < 0 || data > end) data = static_cast<off_t>(end);
        if (!writeZeros(fd, hole, data - hole)) return false;
        at = data;
    }
    return st.st_size >= size || writeZeros(fd, st.st_size, size - st.st_size);
}

bool envWriteAll(int fd, const void* data, std::size_t length) {
    if (failNow(FileOp::write)) {
        // A failing write may still have written a part: model a torn write.
        if (length > 1) (void)!::write(fd, data, length / 2);
        // Set after the partial write, which could change errno itself. Of 10 bytes 5 have been
        // tried by now, of a single byte none.
        errno = ENOSPC;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool envWriteAllAt(int fd, std::int64_t offset, const void* data, std::size_t length) {
    if (failNow(FileOp::write)) {
        errno = ENOSPC;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // Linux appends whatever the offset says when the descriptor has O_APPEND, so `fd` must
        // not come from envOpenForWrite with `append`.
        const ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        offset += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool envFlush(int) { return !failNow(FileOp::flush); }

bool envSync(int fd) {
    if (failNow(FileOp::sync)) {
        errno = EIO;
        return false;
    }
    return ::fsync(fd) == 0;
}

// Not retried on EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just opened.
bool envClose(int fd) { return ::close(fd) == 0; }

bool envRename(const std::string& from, const std::string& to) {
    if (failNow(FileOp::rename)) {
        errno = EIO;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool envSyncParentDir(const std::string& path) {
    auto slash = path.find_last_of('/');
    // `a/b/c` gives `a/b`, `/c` gives `/`, and a bare `c` gives the current folder.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = envSync(fd);
    ::close(fd);
    return ok;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t length,
                         FileError* error, mode_t mode) {
    auto fail = [&](int code) {
        // A code of 0 would make FileError::failed() deny the failure, so EIO stands in for it.
        if (error != nullptr) *error = FileError{path, code != 0 ? code : EIO};
        return false;
    };
    std::string tmp;
    const int fd = envCreateTemporary(path, tmp, mode);
    if (fd < 0) return fail(errno);
    int code = 0;
    // The sync must come before the rename: otherwise a crash could leave `path` naming a file
    // whose data never reached the disk.
    bool ok = envWriteAll(fd, data, length) && envFlush(fd) && envSync(fd);
    if (!ok) code = errno;
    // The descriptor is closed in either case, but a close error counts only when the steps before
    // it succeeded, so the first reason is kept.
    if (!envClose(fd) && ok) {
        ok = false;
        code = errno;
    }
    // The temporary file lies in the same folder, so this is a plain swap of the directory entry.
    // A symbolic link at `path` is itself replaced, not the file it leads to.
    if (ok && !envRename(tmp, path)) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(code);
    }
    // The new content is already in place, so the outcome of this sync does not change the result.
    envSyncParentDir(path);
    return true;
}

std::string keepFileAside(const std::string& path, const std::string& why) {
    const SystemTime t = utcNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    const std::string base = path + "." + why + stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // The kernel checks that the name is free and renames in one step, so an entry created
        // meanwhile is not overwritten.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            envSyncParentDir(path);
            return target;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without RENAME_NOREPLACE: rename only onto a free name.
        struct stat st {};
        // lstat, because a symbolic link that leads nowhere still occupies the name.
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) {
            envSyncParentDir(path);
            return target;
        }
        return {};
    }
    errno = EEXIST;
    return {};
}

bool appendDurably(const std::string& path, const void* data, std::size_t length, mode_t mode) {
    if (failNow(FileOp::open)) {
        errno = EIO;
        return false;
    }
    const int fd = openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, mode);
    if (fd < 0) return false;
    bool ok = envWriteAll(fd, data, length) && envFlush(fd) && envSync(fd);
    const int error = errno;
    const bool closed = envClose(fd);
    // An earlier step's reason is put back over whatever close left; if the close alone failed,
    // its own errno stands.
    if (!ok) errno = error;
    return closed && ok;
}

}  // namespace zorvik::platform
