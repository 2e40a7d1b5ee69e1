#include "platform/instance_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/fnv1a.h"

namespace zorvik::platform {
namespace {

bool isOwnFolder(const std::string& path, uid_t user) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == user;
}

long readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

}  // namespace

std::string userRuntimeFolder(uid_t user) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && isOwnFolder(xdg, user))
        return xdg;
    const std::string fallback = "/tmp/zorvik-" + std::to_string(user);
    ::mkdir(fallback.c_str(), 0700);
    if (!isOwnFolder(fallback, user)) return {};
    ::chmod(fallback.c_str(), 0700);
    return fallback;
}

InstanceNames instanceNames(const std::string& runtimeFolder, const std::string& databaseFolder,
                            uid_t user) {
    if (runtimeFolder.empty() || databaseFolder.empty()) return {};
    char resolved[PATH_MAX];
    if (::realpath(databaseFolder.c_str(), resolved) == nullptr) return {};
    char name[64];
    std::snprintf(name, sizeof name, "zorvik-%016llx",
                  static_cast<unsigned long long>(fnv1a64(std::to_string(user) + ":" + resolved)));
    const std::string base = runtimeFolder + "/" + name;
    return {base + ".lock", base + ".socket"};
}

InstanceLock InstanceLock::claim(const std::string& lockPath) {
    InstanceLock lock;
    if (lockPath.empty()) return lock;
    const int fd =
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return lock;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<std::size_t>(n), 0) != n) {
            // The lock still holds; only the process id a later start shows is missing.
        }
        lock.fd_ = fd;
        lock.state_ = State::owned;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        ::close(fd);
        return lock;
    }
    // The holder writes its id just after it took the lock: give it a moment.
    for (int i = 0; i < 50 && (lock.holderPid_ = readPid(fd)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    lock.state_ = State::heldByOther;
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_), fd_(other.fd_), holderPid_(other.holderPid_) {
    other.fd_ = -1;
    other.state_ = State::unavailable;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        state_ = other.state_;
        fd_ = other.fd_;
        holderPid_ = other.holderPid_;
        other.fd_ = -1;
        other.state_ = State::unavailable;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace zorvik::platform
