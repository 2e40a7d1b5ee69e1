/*
 * Finds and deletes temporary files of dead exports, telling them from live ones by an flock.
 * removeExportLeftovers filters a folder's entries by name, type, owner and age; removeIfLeftover
 * then opens each remaining one and deletes it only if it gets the lock that holdExportTemporary
 * takes for a running export.
 */
#include "exchange/export_leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/file_env.h"

namespace zorvik {
namespace {

constexpr char kSuffix[] = ".part";
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
constexpr std::size_t kHexDigits = 8;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Removes `path` when it is still the file `seen` (no other entry renamed into its place),
// ours, and no running export holds its lock.
bool removeIfLeftover(const std::string& path, const struct stat& seen) {
    const int fd = platform::openRegularFile(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    // Another file may have taken the name since the caller's lstat, hence the device and inode
    // check; LOCK_NB makes a held lock fail at once instead of waiting.
    if (::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now {};
        // The name must still lead to the file this descriptor holds.
        removed = ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                  now.st_ino == st.st_ino && ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

bool isExportTemporaryName(const std::string& name) {
    // "." + at least one character + "." + 8 hex + ".part"
    const std::size_t tail = 1 + kHexDigits + kSuffixLength;
    // The shortest match has 16 characters, such as ".a.0123abcd.part"; this check also keeps the
    // subtraction for `dot` (there 16 - 14 = 2) from wrapping.
    if (name.size() < 2 + tail || name[0] != '.') return false;
    if (name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0) return false;
    const std::size_t dot = name.size() - tail;
    if (name[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < dot + 1 + kHexDigits; ++i)
        if (!isLowerHex(name[i])) return false;
    return true;
}

// The lock belongs to the open file description, so it also conflicts with a separate open in the
// same process.
bool holdExportTemporary(int fd) { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

int removeExportLeftovers(const std::string& folder, std::int64_t quietSeconds) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    const uid_t me = ::geteuid();
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& name : platform::folderEntryNames(folder.empty() ? "." : folder)) {
        if (!isExportTemporaryName(name)) continue;
        const std::string path = prefix + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        // A modification time in the future gives a negative age, so with the default of 5 such a
        // file stays.
        if (now - st.st_mtime < quietSeconds) continue;
        if (removeIfLeftover(path, st)) ++removed;
    }
    return removed;
}

}  // namespace zorvik
