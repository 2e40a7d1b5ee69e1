#pragma once
// One running program per user and database folder. The first start holds an advisory lock
// (flock) on a file in the user's runtime folder whose name comes from the user and the
// canonical database folder, and writes its process id into it; the lock goes with the
// process however it ends, so a crash leaves nothing to clean up. A later start learns the
// holder's process id, and the socket path on which the holder listens. Any thread; the
// lock belongs to the process.
#include <sys/types.h>

#include <string>

namespace zorvik::platform {

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder (not a symlink) owned by
// `user`, otherwise /tmp/zorvik-<uid>, made with mode 0700 and used only when it is a folder
// (not a symlink) owned by `user`. Empty when there is none.
std::string userRuntimeFolder(uid_t user);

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

class InstanceLock {
  public:
    enum class State {
        owned,        // this process holds the lock until it ends or the object goes
        heldByOther,  // another process holds it: holderPid()
        unavailable,  // no lock file could be had (no runtime folder, not a regular file, ...)
    };

    // Tries to take the lock at `lockPath` without waiting. The file is created (0600) if it
    // is missing and never followed through a symbolic link.
    static InstanceLock claim(const std::string& lockPath);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();  // releases an owned lock

    State state() const { return state_; }
    // heldByOther: the process id the holder wrote (0 if it has not written one yet).
    long holderPid() const { return holderPid_; }

  private:
    InstanceLock() = default;
    State state_ = State::unavailable;
    int fd_ = -1;
    long holderPid_ = 0;
};

}  // namespace zorvik::platform
