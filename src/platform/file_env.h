#pragma once
// The file operations through which the program opens, reserves and writes files, with a
// seam for tests: any open, write, flush, sync, rename, space reservation or open for
// reading can be made to fail on its Nth call, once or from then on.
//
// Every file the program reads or writes is opened through openRegularFile (directly or
// through the functions below), so a FIFO, device or folder in place of a file is refused
// at once instead of blocking the program in open() or read().
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zorvik::platform {

// `reserve`: envReserve (fails with ENOSPC); `openRead`: openRegularFile for reading
// (fails with EACCES), so tests can make a file unreadable even when they run as root.
enum class FileOp { open, write, flush, sync, rename, reserve, openRead };

// Makes the `nth` call (1-based, counted from now) of `op` fail; with `persistent`
// every later call of it fails too. Process-wide; thread-safe.
void injectFault(FileOp op, long nth, bool persistent);
// Removes every planned fault and resets the call counters.
void clearFaults();
// Calls of `op` since the last clearFaults().
long faultOpCount(FileOp op);

// Tests: the faults planned while the guard lives end with it. It clears every planned fault
// and the call counters when made and again when it goes, so a test that returns early leaves
// no fault for the next. One at a time (guards do not nest).
class ScopedFileFaults {
  public:
    ScopedFileFaults() { clearFaults(); }
    ~ScopedFileFaults() { clearFaults(); }
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_TRUNC, O_APPEND as
// needed; `mode` for a created file) without blocking: O_NONBLOCK while opening, cleared
// again once the file is known to be a regular file (a symbolic link to one is fine).
// Returns an fd (close-on-exec), or -1 with errno set: EISDIR for a folder, EINVAL for a
// FIFO, socket or device, or the error of open(). A FIFO is never waited for.
int openRegularFile(const std::string& path, int flags, mode_t mode = 0644);

// Reads the whole regular file at `path` into `content` (replacing it), through
// openRegularFile. False with errno (ENOENT when it is missing) on failure; `content` is then
// empty.
bool readRegularFile(const std::string& path, std::string& content);

// A stdio stream writing the regular file at `path`, created or truncated (mode 0644), opened
// through openRegularFile; nullptr with errno on failure. The caller fcloses it.
std::FILE* openStreamForWrite(const std::string& path);

// The names in the folder `folder` (without "." and ".."), in the order the system gives
// them; empty when it cannot be read. Entries are not followed or opened.
std::vector<std::string> folderEntryNames(const std::string& folder);

// Opens the regular file at `path` and fsyncs it (for a file another library wrote by
// name); false with errno on failure.
bool envSyncFile(const std::string& path);

// Why a file operation failed, in Chinese as the program's messages are (UTF-8): one text
// for each errno the program meets ("磁盘空间不足" for ENOSPC and EDQUOT, "目标是一个文件夹"
// for EISDIR, ...), "系统错误，错误号 N" for any other. The one table of these texts.
std::string systemReasonText(int error);
// systemReasonText(error) as GBK, for the message boxes.
std::string systemReason(int error);

// Where a write failed: the file meant (not a temporary name) and errno. Empty when none.
struct FileError {
    std::string path;
    int error = 0;
    bool failed() const { return error != 0; }
};

// Thin wrappers over POSIX; each returns false (or -1) on failure, also an injected one.
int envOpenForWrite(const std::string& path, bool append);  // fd or -1; creates the file
// Creates a new, empty file beside `path` under a name of its own (`path` + ".tmp-" and six
// random characters), with O_CREAT|O_EXCL|O_NOFOLLOW: never through an existing name or a
// planted link; `mode` (before the umask) for the new file. The fd, and the name in
// `tmpPath`; -1 with errno on failure.
int envCreateTemporary(const std::string& path, std::string& tmpPath, mode_t mode = 0644);
// Gives the first `size` bytes of the open regular file `fd` their disk blocks, extending
// the file with zeros when shorter, so that stores into a shared mapping of them can never
// fault for want of space. fallocate(); where the file system refuses it, zeros are
// written into the holes and past the end (the file's bytes are kept). False with errno
// (ENOSPC for a full disk) on failure; the file may then have grown.
bool envReserve(int fd, std::int64_t size);
bool envWriteAll(int fd, const void* data, std::size_t length);
// Writes `length` bytes at `offset` (pwrite), leaving the file position; a write fault too.
bool envWriteAllAt(int fd, std::int64_t offset, const void* data, std::size_t length);
bool envFlush(int fd);  // the user-space flush point (no-op on a raw fd unless failing)
bool envSync(int fd);   // fsync
bool envClose(int fd);
bool envRename(const std::string& from, const std::string& to);
// fsyncs the folder that holds `path`, so a rename in it is durable.
bool envSyncParentDir(const std::string& path);

// Replaces `path` whole and atomically: writes a new temporary file beside it
// (envCreateTemporary), flushes and syncs it, renames it over `path`, syncs the folder. On
// any failure the old file is untouched, the temporary file is removed and false is
// returned, with `path` and errno in `error` when given. The new file gets `mode` (before
// the umask).
bool writeFileAtomically(const std::string& path, const void* data, std::size_t length,
                         FileError* error = nullptr, mode_t mode = 0644);

// Moves the file (or whatever entry) at `path` out of the way under a new name beside it,
// `path` + "." + `why` + "-YYYYMMDD-HHMMSS" (the platform clock, UTC), with "-2", "-3" ...
// added when that name is taken; never replaces an existing entry. The new path, or empty
// with errno on failure.
std::string keepFileAside(const std::string& path, const std::string& why);

// Appends `length` bytes to `path` (creating it with `mode` before the umask), written
// whole, flushed and synced; false with errno on failure.
bool appendDurably(const std::string& path, const void* data, std::size_t length,
                   mode_t mode = 0644);

}  // namespace zorvik::platform
