/*
 * Reads, writes and searches files whose bytes are XORed with the one file key from the settings.
 * XOR undoes itself, so the same routine scrambles and unscrambles. Reads fill the caller's or a
 * new buffer and transform it in place; writes transform a copy, so the caller's data stays plain.
 * The ...Scrambled variants forward with the flag set, except replaceWholeScrambled, which builds
 * the whole scrambled copy before it goes near the file. Folder listing and text search stand
 * apart from the key.
 */
#include "db/scrambled_file_io.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_env.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/xor_copy.h"

namespace zorvik {
namespace {

// Only a regular file is read: a FIFO or device in its place fails at once.
int openForRead(const std::string& path) { return platform::openRegularFile(path, O_RDONLY); }

// Reads up to `length` bytes at `offset`; the number of bytes read, or -1.
std::int64_t preadFull(int fd, void* dest, std::int64_t length, std::int64_t offset) {
    char* p = static_cast<char*>(dest);
    std::int64_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from p + done until the length
    // is met or the file ends. The descriptor's own position is never moved.
    while (done < length) {
        ssize_t n = ::pread(fd, p + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes counts as a short read; only one before the first byte
            // yields -1.
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Writes `length` bytes to `fd`, scrambled through a bounded staging buffer if asked.
bool writeMaybeScrambled(int fd, const void* data, std::int64_t length, bool scramble) {
    if (!scramble) return platform::envWriteAll(fd, data, static_cast<size_t>(length));
    const std::uint8_t key = platform::settings().fileKey;
    const auto* src = static_cast<const unsigned char*>(data);
    // 1 MiB per round keeps memory use flat whatever the length: 2.5 MiB goes out as 1, 1 and 0.5
    // MiB. A failure in a later round leaves the earlier ones written.
    constexpr std::int64_t kChunk = 1 << 20;
    std::unique_ptr<unsigned char[]> stage(new (std::nothrow) unsigned char[kChunk]);
    if (!stage) return false;
    for (std::int64_t off = 0; off < length; off += kChunk) {
        std::int64_t n = std::min(kChunk, length - off);
        platform::xorCopy(stage.get(), src + off, static_cast<std::size_t>(n), key);
        if (!platform::envWriteAll(fd, stage.get(), static_cast<size_t>(n))) return false;
    }
    return true;
}

bool nameMatches(const std::string& namePattern, const char* name) {
    // Handled apart because fnmatch would want a dot in the name for "*.*", and a name such as
    // "readme" would be left out.
    if (namePattern == "*.*" || namePattern == "*") return true;
    return ::fnmatch(namePattern.c_str(), name, 0) == 0;
}

}  // namespace

void xorBytes(void* buffer, std::size_t length, std::uint8_t key) {
    platform::xorCopy(buffer, buffer, length, key);
}

// Takes a signed length so that callers can pass a count straight in; the check comes before the
// cast, which would turn a negative into a huge size.
int scrambleBuffer(void* buffer, int length) {
    if (length <= 0 || buffer == nullptr) return 0;
    xorBytes(buffer, static_cast<std::size_t>(length), platform::settings().fileKey);
    return length;
}

HeapBytes readWholeFile(const std::string& path, std::int64_t& outSize, bool unscramble) {
    // Set first, so every early return leaves the failure value behind.
    outSize = -1;
    int fd = openForRead(path);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    const std::int64_t size = st.st_size;
    HeapBytes buf(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (!buf) {
        ::close(fd);
        return nullptr;
    }
    std::int64_t got = preadFull(fd, buf.get(), size, 0);
    ::close(fd);
    if (got <= 0) return nullptr;
    // The file can shrink between fstat and the read; the missing tail is zeroed so that no
    // uninitialised memory is handed out. The zeros are then XORed along with the rest.
    if (got < size) std::memset(buf.get() + got, 0, static_cast<size_t>(size - got));
    if (unscramble) xorBytes(buf.get(), static_cast<size_t>(size), platform::settings().fileKey);
    outSize = size;
    return buf;
}

HeapBytes readWholeScrambled(const std::string& path, std::int64_t& outSize) {
    return readWholeFile(path, outSize, true);
}

int readFilePart(const std::string& path, std::int64_t offset, int length, void* dest,
                 bool unscramble) {
    if (dest == nullptr || length < 0 || offset < 0) return -1;
    int fd = openForRead(path);
    if (fd < 0) return -1;
    std::int64_t got = preadFull(fd, dest, length, offset);
    ::close(fd);
    // A start at or past the end, or a length of 0, reads nothing and so fails. With a 100-byte
    // file, offset 90 and length 20, 10 bytes arrive and the call succeeds.
    if (got <= 0) return -1;
    if (unscramble) scrambleBuffer(dest, length);
    return 0;
}

int readPartScrambled(const std::string& path, std::int64_t offset, int length, void* dest) {
    return readFilePart(path, offset, length, dest, true);
}

bool writeWholeFile(const std::string& path, const void* data, std::int64_t length, bool scramble) {
    int fd = platform::envOpenForWrite(path, false);
    if (fd < 0) return false;
    // With no bytes to write, the opened file is left empty and that counts as success.
    bool ok = length <= 0 || writeMaybeScrambled(fd, data, length, scramble);
    // envClose stands first in the && so that the descriptor is closed even when the write failed.
    return platform::envClose(fd) && ok;
}

bool writeWholeScrambled(const std::string& path, const void* data, std::int64_t length) {
    return writeWholeFile(path, data, length, true);
}

bool replaceWholeScrambled(const std::string& path, const void* data, std::int64_t length,
                           platform::FileError* error) {
    // At least one byte is allocated, so an empty replacement takes the same path and null can
    // only mean that memory ran out.
    std::unique_ptr<unsigned char[]> copy(
        new (std::nothrow) unsigned char[length > 0 ? length : 1]);
    if (!copy) {
        if (error != nullptr) *error = platform::FileError{path, ENOMEM};
        return false;
    }
    if (length > 0) std::memcpy(copy.get(), data, static_cast<size_t>(length));
    xorBytes(copy.get(), static_cast<size_t>(length > 0 ? length : 0),
             platform::settings().fileKey);
    return platform::writeFileAtomically(path, copy.get(),
                                         static_cast<size_t>(length > 0 ? length : 0), error);
}

bool appendToFile(const std::string& path, const void* data, std::int64_t length, bool scramble) {
    int fd = platform::envOpenForWrite(path, true);
    if (fd < 0) return false;
    bool ok = length <= 0 || writeMaybeScrambled(fd, data, length, scramble);
    // Flush and sync run only after a complete write; the close below runs in either case.
    ok = ok && platform::envFlush(fd) && platform::envSync(fd);
    return platform::envClose(fd) && ok;
}

bool appendScrambled(const std::string& path, const void* data, std::int64_t length) {
    return appendToFile(path, data, length, true);
}

int fileExists(const std::string& path) {
    int fd = openForRead(path);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
}

// A missing file and an empty one both give 0; fileExists tells them apart.
std::int64_t getFileSize(const std::string& path) {
    int fd = openForRead(path);
    if (fd < 0) return 0;
    off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

void listFilesRecursive(const std::string& pattern, std::vector<std::string>& out) {
    const auto slash = pattern.find_last_of(platform::kSeparator);
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    const std::string namePattern =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    const std::vector<std::string> names =
        platform::folderEntryNames(folder.empty() ? "/" : folder);
    const std::string prefix = (!folder.empty() && folder.back() == platform::kSeparator)
                                   ? folder
                                   : folder + platform::kSeparator;
    for (const std::string& name : names) {
        std::string full = prefix + name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is never entered and a link cycle
        // cannot cause endless recursion. An entry that vanished since the listing is skipped.
        if (::lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The name pattern applies to files alone; each subfolder is entered whatever its
            // name.
            listFilesRecursive(full + platform::kSeparator + namePattern, out);
        } else if (nameMatches(namePattern, name.c_str())) {
            out.push_back(full);
        }
    }
}

std::string fileNameOf(const std::string& path) {
    auto slash = path.find_last_of(platform::kSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Finding "ca" in "abcab" tests positions 0 and 1 and returns 2. In "abc", a search for "xy" stops
// at i = 2, where text[3] is the terminator.
int findText(const char* text, int limit, const char* pattern, int n) {
    if (text == nullptr) return -1;
    if (n <= 0) return text[0] != '\0' ? 0 : -1;
    for (int i = 0; i < limit; ++i) {
        // Looks at the last byte of the window before memcmp reads it; as i grows by one, the
        // terminator is met there first once the text is at least n - 1 bytes long.
        if (text[i + n - 1] == '\0') return -1;
        if (std::memcmp(text + i, pattern, static_cast<size_t>(n)) == 0) return i;
    }
    return -1;
}

}  // namespace zorvik
