/*
 * Takes size, modification time and inode from stat data, the path overload handing its result to
 * the other.
 */
#include "platform/file_stamp.h"

namespace zorvik::platform {

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    // 2 s and 5 ns give 2000000005.
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return stampOf(st);
}

}  // namespace zorvik::platform
