#pragma once
// One running program per user and database folder. The first start holds an advisory lock
// (flock) on a file in the user's runtime folder whose name comes from the user and the
// canonical database folder, and on a second one in the database folder's user/, and
// writes its process id into each; a lock goes with the process however it ends, so a crash
// leaves nothing to clean up. A later start learns the holder's process id, and the socket
// path on which the holder listens. The program never runs without one of the two locks:
// where neither can be had it does not start. Any thread; the locks belong to the process.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zorvik::platform {

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder (not a symlink) owned by
// `user` that no one else may enter (mode 0700), otherwise /tmp/zorvik-<uid>, made with mode
// 0700 and used only when it is a folder (not a symlink) owned by `user` (its mode is set to
// 0700 then). Empty when there is none.
std::string userRuntimeFolder(uid_t user);
// The same with $XDG_RUNTIME_DIR given as `xdgRuntimeDir` (null when unset) and /tmp as
// `tmpFolder` (tests).
std::string userRuntimeFolder(uid_t user, const char* xdgRuntimeDir, const std::string& tmpFolder);

// The lock file and the socket of one database folder in `runtimeFolder`.
struct InstanceNames {
    std::string lockPath;
    std::string socketPath;
};

// Names for `databaseFolder`, made canonical first (symbolic links and "." resolved, so two
// spellings of one folder give the same names) and combined with `user`. Empty paths when the
// folder cannot be resolved or `runtimeFolder` is empty.
InstanceNames instanceNames(const std::string& runtimeFolder, const std::string& databaseFolder,
                            uid_t user);

// The lock file inside the database folder: <databaseFolder>/user/zorvik.lock.
std::string folderLockPath(const std::string& databaseFolder);

class InstanceLock {
  public:
    enum class State {
        owned,        // this process holds the lock until it ends or the object goes
        heldByOther,  // another process holds it: holderPid()
        unavailable,  // no lock file could be had: error() says why
    };

    // Tries to take the lock at `lockPath` without waiting. The file is created (0600) if it
    // is missing and never followed through a symbolic link; it must be a regular file owned
    // by this process's user (else unavailable, and nothing is written into it). Its mode is
    // made 0600.
    static InstanceLock claim(const std::string& lockPath);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();  // releases an owned lock

    State state() const { return state_; }
    // heldByOther: the process id the holder wrote (0 if it has not written one yet).
    long holderPid() const { return holderPid_; }
    // unavailable: errno of the failure; ELOOP for a symbolic link, EISDIR for a folder,
    // EINVAL for another kind of file, EPERM for a file of another user; ENOENT for an
    // empty path.
    int error() const { return error_; }

  private:
    InstanceLock() = default;
    State state_ = State::unavailable;
    int fd_ = -1;
    long holderPid_ = 0;
    int error_ = 0;
};

// The result of claiming a database folder.
struct FolderClaim {
    enum class State {
        owned,        // both locks that could be had are held (in `held`): go on starting
        heldByOther,  // another process owns the folder: `holderPid`, `socketPath`
        unavailable,  // neither lock could be had: the program must not start
    };
    State state = State::unavailable;
    long holderPid = 0;
    // Where the owner listens (owned: where this process is to listen). Empty when there is
    // no runtime folder, or when the owner holds only the lock in the folder (it cannot be
    // asked then; its process id is all there is).
    std::string socketPath;
    std::vector<InstanceLock> held;  // owned: keep them until the process ends
    // unavailable: the lock file of the database folder, and why it could not be had.
    std::string failedPath;
    int error = 0;
};

// Claims `databaseFolder` for this process: the lock in `runtimeFolder` (none when it is
// empty) and then the one in the folder's user/ (the folder made, 0755, when missing). A
// lock held by another process decides at once; the folder is owned when at least one lock
// was had and the other is not held by anyone else.
FolderClaim claimFolder(const std::string& runtimeFolder, const std::string& databaseFolder,
                        uid_t user);

}  // namespace zorvik::platform
