#pragma once
// What identifies a file's content by ordinary means, as build tools and version control
// tell a changed file: its size, its modification time in nanoseconds and its inode. (Not the
// change time: a hard link or a change of owner or mode changes it, not the content.)
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace zorvik::platform {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what `st` describes.
FileStamp stampOf(const struct stat& st);
// The stamp of the file at `path` (symbolic links followed); all zeros when it cannot be
// looked at.
FileStamp stampOf(const std::string& path);

}  // namespace zorvik::platform
