/*
 * Decides whether this process may run on a database folder by trying two flock locks, one in the
 * runtime folder and one inside the database folder. claimFolder drives it: instanceNames derives
 * the runtime names, InstanceLock::claim tries one file at a time, and the results are folded into
 * a FolderClaim. An owned lock lives in its open descriptor, so it moves with fd_ and must not be
 * closed early. The runtime lock is tried first because its names also give the socket on which a
 * holder can be reached.
 */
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

// lstat does not follow a link, so a symbolic link fails S_ISDIR even when it leads to a folder of
// the right owner. On success `st` keeps the folder's mode and identity for the caller's further
// checks.
bool isOwnFolder(const std::string& path, uid_t user, struct stat& st) {
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == user;
}

// Gives 0 for an empty, unreadable or non-numeric file, which claim takes as "not written yet".
// One zero byte is kept at the end for strtol; "4711\n" gives 4711.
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
    return userRuntimeFolder(user, std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

std::string userRuntimeFolder(uid_t user, const char* xdgRuntimeDir, const std::string& tmpFolder) {
    struct stat st {};
    // 077 selects the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and leads to
    // the fallback.
    if (xdgRuntimeDir != nullptr && isOwnFolder(xdgRuntimeDir, user, st) && (st.st_mode & 077) == 0)
        return xdgRuntimeDir;
    const std::string fallback = tmpFolder + "/zorvik-" + std::to_string(user);
    ::mkdir(fallback.c_str(), 0700);
    // mkdir's result is ignored because the folder usually exists already; this check settles both
    // cases.
    if (!isOwnFolder(fallback, user, st)) return {};
    // Our own folder: no one else may enter it. Opened without following a link, so the
    // mode is set on the folder just checked.
    const int fd = ::open(fallback.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                      opened.st_ino == st.st_ino && opened.st_uid == user;
    // fchmod runs only on the folder already matched by device and inode, and only when group or
    // others have some access.
    const bool private_ = same && ((opened.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return private_ ? fallback : std::string();
}

std::string folderLockPath(const std::string& databaseFolder) {
    return databaseFolder.empty() ? std::string() : databaseFolder + "/user/zorvik.lock";
}

InstanceNames instanceNames(const std::string& runtimeFolder, const std::string& databaseFolder,
                            uid_t user) {
    // Empty names are no error for claimFolder: the runtime claim then ends as unavailable and the
    // folder's own lock decides.
    if (runtimeFolder.empty() || databaseFolder.empty()) return {};
    char resolved[PATH_MAX];
    if (::realpath(databaseFolder.c_str(), resolved) == nullptr) return {};
    char name[64];
    // User 1000 and /srv/db are hashed as "1000:/srv/db"; the name is always 23 characters long.
    std::snprintf(name, sizeof name, "zorvik-%016llx",
                  static_cast<unsigned long long>(fnv1a64(std::to_string(user) + ":" + resolved)));
    const std::string base = runtimeFolder + "/" + name;
    return {base + ".lock", base + ".socket"};
}

InstanceLock InstanceLock::claim(const std::string& lockPath) {
    InstanceLock lock;
    if (lockPath.empty()) {
        lock.error_ = ENOENT;
        return lock;
    }
    // O_NONBLOCK: a FIFO in the file's place is not waited for.
    const int fd =
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        struct stat st {};
        // Saved first, since the lstat below may overwrite errno.
        const int error = errno;
        lock.error_ = ::lstat(lockPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ELOOP : error;
        return lock;
    }
    // The checks use the descriptor, so they concern the very file that gets locked. The owner is
    // tested before fchmod, which keeps another user's file unchanged.
    struct stat st {};
    int refusal = 0;
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refusal = EINVAL;
    else if (st.st_uid != ::geteuid())
        refusal = EPERM;  // another user's file: never written, never trusted
    else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        refusal = errno;
    if (refusal != 0) {
        ::close(fd);
        lock.error_ = refusal;
        return lock;
    }
    // flock belongs to the open file, not the process: a second claim of the same path within this
    // process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
        // Emptying the file first makes a reader in between get 0 and try again instead of taking
        // a former holder's id.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<std::size_t>(n), 0) != n) {
            // The lock still holds; only the process id a later start shows is missing.
        }
        lock.fd_ = fd;
        lock.state_ = State::owned;
        return lock;
    }
    // Only EWOULDBLOCK means that someone holds the lock; other errors leave the state
    // unavailable.
    if (errno != EWOULDBLOCK) {
        lock.error_ = errno;
        ::close(fd);
        return lock;
    }
    // The holder writes its id just after it took the lock: give it a moment.
    for (int i = 0; i < 50 && (lock.holderPid_ = readPid(fd)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    // Reached after at most 50 waits of 10 ms, about half a second; holderPid_ may still be 0.
    lock.state_ = State::heldByOther;
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_), fd_(other.fd_), holderPid_(other.holderPid_), error_(other.error_) {
    // Without this the moved-from object's destructor would close the descriptor and release the
    // lock now owned here.
    other.fd_ = -1;
    other.state_ = State::unavailable;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // A lock held until now is released before the new one is taken over.
        if (fd_ >= 0) ::close(fd_);
        state_ = other.state_;
        fd_ = other.fd_;
        holderPid_ = other.holderPid_;
        error_ = other.error_;
        other.fd_ = -1;
        other.state_ = State::unavailable;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

FolderClaim claimFolder(const std::string& runtimeFolder, const std::string& databaseFolder,
                        uid_t user) {
    FolderClaim claim;
    const InstanceNames names = instanceNames(runtimeFolder, databaseFolder, user);
    InstanceLock runtime = InstanceLock::claim(names.lockPath);
    if (runtime.state() == InstanceLock::State::heldByOther) {
        claim.state = FolderClaim::State::heldByOther;
        claim.holderPid = runtime.holderPid();
        claim.socketPath = names.socketPath;
        return claim;
    }
    // The folder's own lock also guards against an owner that took its runtime lock
    // elsewhere (another $XDG_RUNTIME_DIR), and stands in when there is no runtime lock.
    const std::string inFolder = folderLockPath(databaseFolder);
    if (!databaseFolder.empty()) ::mkdir((databaseFolder + "/user").c_str(), 0755);
    InstanceLock folder = InstanceLock::claim(inFolder);
    // Returning here destroys `runtime`, so a runtime lock just taken is given up again.
    if (folder.state() == InstanceLock::State::heldByOther) {
        claim.state = FolderClaim::State::heldByOther;
        claim.holderPid = folder.holderPid();
        return claim;  // its owner listens where this process cannot know
    }
    // One owned lock is enough. When both fail, the folder lock's error is the one reported.
    if (runtime.state() != InstanceLock::State::owned &&
        folder.state() != InstanceLock::State::owned) {
        claim.failedPath = inFolder;
        claim.error = folder.error();
        return claim;
    }
    claim.state = FolderClaim::State::owned;
    if (runtime.state() == InstanceLock::State::owned) {
        claim.socketPath = names.socketPath;
        claim.held.push_back(std::move(runtime));
    }
    if (folder.state() == InstanceLock::State::owned) claim.held.push_back(std::move(folder));
    return claim;
}

}  // namespace zorvik::platform
