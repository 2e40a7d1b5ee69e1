#pragma once
// Streams a plain file in bounded chunks, so that no job holds a whole data file.
#include <cstdint>
#include <functional>
#include <string>

namespace zorvik {

// Calls `visit(bytes, length, offset)` for consecutive chunks of the file's first
// (size / unit) * unit bytes, in file order; each chunk is a whole number of units of at
// most `chunkBytes` bytes (rounded down to whole units, at least one unit). The buffer
// belongs to the reader and may be changed by `visit`. A `visit` returning false stops the
// stream with -1. Returns 0, or -1 when the file cannot be opened, is empty or a read
// fails (the cases in which a whole read of the file would fail). Any thread.
int forEachFileChunk(const std::string& path, std::int64_t unit, std::int64_t chunkBytes,
                     const std::function<bool(unsigned char* bytes, std::int64_t length,
                                              std::int64_t offset)>& visit);

// Reads up to `length` bytes at `offset` of `fd`; the number read, or -1 on an error.
std::int64_t readAt(int fd, void* dest, std::int64_t length, std::int64_t offset);

}  // namespace zorvik
