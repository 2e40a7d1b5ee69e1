#pragma once
// Scrambled file access: the plain functions through which the program touches every
// file it owns. Every byte on disk is XORed with the one file key (a setting), so these
// reads unscramble and these writes scramble; the rest of the system sees plain bytes.
// No function keeps state or shows a message; each reports its outcome to its caller.
// Only regular files (or links to them) are opened: a FIFO or device in a file's place
// makes the read or write fail at once, never wait.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_env.h"

namespace zorvik {

using HeapBytes = std::unique_ptr<unsigned char[]>;

// XORs the first `length` bytes of `buffer` with the file key in place. Returns the
// length processed; a length of 0 or less does nothing and yields 0.
int scrambleBuffer(void* buffer, int length);
// The same with an explicit key (the advertisement image has a key of its own).
void xorBytes(void* buffer, std::size_t length, std::uint8_t key);

// Reads the whole file. On success stores its size in `outSize` and returns a buffer of
// exactly that many bytes (unscrambled if asked). A missing, unreadable or empty file
// (or one that cannot be allocated) stores -1 in `outSize` and returns null.
HeapBytes readWholeFile(const std::string& path, std::int64_t& outSize, bool unscramble);
HeapBytes readWholeScrambled(const std::string& path, std::int64_t& outSize);

// Reads up to `length` bytes at `offset` into `dest`, then unscrambles all `length` bytes
// of `dest` if asked (callers pass a zeroed buffer). A read that starts inside the file
// and runs past its end succeeds with the bytes that exist. Returns 0, or -1 when the file
// cannot be opened or not a single byte was read.
int readFilePart(const std::string& path, std::int64_t offset, int length, void* dest,
                 bool unscramble);
int readPartScrambled(const std::string& path, std::int64_t offset, int length, void* dest);

// Creates or truncates the file and writes `length` bytes (scrambled if asked). The
// caller's buffer is never changed. Returns false when the file could not be opened or
// written; the original design's callers ignore the result.
bool writeWholeFile(const std::string& path, const void* data, std::int64_t length, bool scramble);
bool writeWholeScrambled(const std::string& path, const void* data, std::int64_t length);

// Replaces the file whole and atomically with the scrambled bytes (temporary file, sync,
// rename): on failure the previous file is untouched. Returns false on failure, with the
// path and errno in `error` when given.
bool replaceWholeScrambled(const std::string& path, const void* data, std::int64_t length,
                           platform::FileError* error = nullptr);

// Opens the file for appending (creating it) and writes `length` bytes at its end,
// scrambled if asked, flushed to disk. Returns false on failure.
bool appendToFile(const std::string& path, const void* data, std::int64_t length, bool scramble);
bool appendScrambled(const std::string& path, const void* data, std::int64_t length);

// 0 if the file can be opened for reading, -1 otherwise.
int fileExists(const std::string& path);

// The file's size; 0 if it cannot be opened; -1 if the size cannot be determined.
std::int64_t getFileSize(const std::string& path);

// Appends the full path of every file matching `pattern` ("folder/namepattern"),
// descending into subfolders depth-first, each folder's files at the place where it was
// met. The name pattern "*.*" matches every name. "." and ".." are skipped.
void listFilesRecursive(const std::string& pattern, std::vector<std::string>& out);

// The part of `path` after its last separator; the whole path when it has none.
std::string fileNameOf(const std::string& path);

// The first position i below `limit` where the `n` bytes of `pattern` occur at
// text + i; stops (-1) when the byte at i + n - 1 is the text's terminating zero.
// A length of 0 or less matches at 0 of a non-empty text. Byte-wise, case-sensitive.
// REQUIRES: `text` is readable up to its terminator or limit + n - 1 bytes.
int findText(const char* text, int limit, const char* pattern, int n);

}  // namespace zorvik
