#pragma once
// The file operations through which the program writes, with a seam for tests: any
// open, write, flush, sync or rename can be made to fail on its Nth call, once or from
// then on. Reads are plain POSIX calls and are not routed through here.
#include <cstddef>
#include <string>

namespace zorvik::platform {

enum class FileOp { open, write, flush, sync, rename };

// Makes the `nth` call (1-based, counted from now) of `op` fail; with `persistent`
// every later call of it fails too. Process-wide; thread-safe.
void injectFault(FileOp op, long nth, bool persistent);
// Removes every planned fault and resets the call counters.
void clearFaults();
// Calls of `op` since the last clearFaults().
long faultOpCount(FileOp op);

// Thin wrappers over POSIX; each returns false (or -1) on failure, also an injected one.
int envOpenForWrite(const std::string& path, bool append);  // fd or -1; creates the file
bool envWriteAll(int fd, const void* data, std::size_t length);
bool envFlush(int fd);  // the user-space flush point (no-op on a raw fd unless failing)
bool envSync(int fd);   // fsync
bool envClose(int fd);
bool envRename(const std::string& from, const std::string& to);
// fsyncs the folder that holds `path`, so a rename in it is durable.
bool envSyncParentDir(const std::string& path);

// Replaces `path` whole and atomically: writes `path` + ".tmp", flushes and syncs it,
// renames it over `path`, syncs the folder. On any failure the old file is untouched,
// the temporary file is removed and false is returned.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t length);

// Appends `length` bytes to `path` (creating it), flushed and synced; false on failure.
bool appendDurably(const std::string& path, const void* data, std::size_t length);

}  // namespace zorvik::platform
