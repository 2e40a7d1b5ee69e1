#include "platform/file_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace zorvik::platform {
namespace {

struct FaultPlan {
    long count = 0;
    long failAt = 0;  // 0: none
    bool persistent = false;
};

std::mutex faultMutex;
std::array<FaultPlan, 5> plans;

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

int envOpenForWrite(const std::string& path, bool append) {
    if (failNow(FileOp::open)) {
        errno = EIO;
        return -1;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool envWriteAll(int fd, const void* data, std::size_t length) {
    if (failNow(FileOp::write)) {
        // A failing write may still have written a part: model a torn write.
        if (length > 1) (void)!::write(fd, data, length / 2);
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

bool envFlush(int) { return !failNow(FileOp::flush); }

bool envSync(int fd) {
    if (failNow(FileOp::sync)) {
        errno = EIO;
        return false;
    }
    return ::fsync(fd) == 0;
}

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
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = envSync(fd);
    ::close(fd);
    return ok;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t length) {
    const std::string tmp = path + ".tmp";
    int fd = envOpenForWrite(tmp, false);
    if (fd < 0) return false;
    bool ok = envWriteAll(fd, data, length) && envFlush(fd) && envSync(fd);
    ok = envClose(fd) && ok;
    if (ok) ok = envRename(tmp, path);
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    envSyncParentDir(path);
    return true;
}

bool appendDurably(const std::string& path, const void* data, std::size_t length) {
    int fd = envOpenForWrite(path, true);
    if (fd < 0) return false;
    bool ok = envWriteAll(fd, data, length) && envFlush(fd) && envSync(fd);
    return envClose(fd) && ok;
}

}  // namespace zorvik::platform
