/*
 * Reads a file through positioned reads into one reused buffer and hands each filled chunk to a
 * callback. The size is taken once, before the first read, and fixes how much is read. A tail
 * shorter than one unit is left out.
 */
#include "builder/file_chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/file_env.h"

namespace zorvik {

std::int64_t readAt(int fd, void* dest, std::int64_t length, std::int64_t offset) {
    auto* p = static_cast<unsigned char*>(dest);
    std::int64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, p + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int forEachFileChunk(const std::string& path, std::int64_t unit, std::int64_t chunkBytes,
                     const std::function<bool(unsigned char*, std::int64_t, std::int64_t)>& visit) {
    if (unit <= 0) return -1;
    int fd = platform::openRegularFile(path, O_RDONLY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return -1;
    }
    const std::int64_t usable = st.st_size / unit * unit;
    // A file with some bytes but less than one unit succeeds without a visit, whereas an empty
    // file has already failed above.
    if (usable == 0) {
        ::close(fd);
        return 0;
    }
    // With unit 100, chunkBytes 250 and a 730-byte file, usable is 700 and step 200, so the chunks
    // are 200, 200, 200 and 100 bytes.
    std::int64_t step = chunkBytes / unit * unit;
    // A chunkBytes below one unit rounds to 0, and a zero step would never advance the loop.
    if (step < unit) step = unit;
    if (step > usable) step = usable;
    std::unique_ptr<unsigned char[]> buffer(
        new (std::nothrow) unsigned char[static_cast<size_t>(step)]);
    if (!buffer) {
        ::close(fd);
        return -1;
    }
    int result = 0;
    for (std::int64_t offset = 0; offset < usable; offset += step) {
        const std::int64_t n = usable - offset < step ? usable - offset : step;
        // Fewer bytes than asked for means the file ended before the size seen by fstat; visit is
        // then not called for that chunk.
        if (readAt(fd, buffer.get(), n, offset) != n || !visit(buffer.get(), n, offset)) {
            result = -1;
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace zorvik
