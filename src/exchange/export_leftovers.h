#pragma once
// Temporary files of exports that never finished. An export writes ".<name>.<8 hex>.part"
// beside its target and renames it at the end; a process killed part-way leaves it behind.
// Every running export holds an advisory lock (flock) on its temporary file for as long as
// it writes it, so the next export into that folder can tell the leftovers from the files
// of exports still running, in this process or in another.
//
// Any thread. No function throws.
#include <cstdint>
#include <string>

namespace zorvik {

// True for a name of the form ".<name>.<8 lowercase hex digits>.part" with a non-empty
// <name>: the temporary name exportTemporaryPath gives.
bool isExportTemporaryName(const std::string& name);

// Marks the open temporary file `fd` as written by a running export (flock, shared by no
// one). False when that lock cannot be had (the file is then not safe from a cleaner).
bool holdExportTemporary(int fd);

// Removes the leftovers in `folder`: entries with a temporary name that are regular files
// (not followed through links), owned by this user, not locked by a running export and
// unchanged for at least `quietSeconds` (a file just created may not be locked yet).
// Anything else is left alone. The number of files removed.
int removeExportLeftovers(const std::string& folder, std::int64_t quietSeconds = 5);

}  // namespace zorvik
