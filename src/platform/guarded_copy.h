#pragma once
// Copying out of a file mapping that may shrink underneath: a read of a mapped page past
// the file's new end raises SIGBUS, which is caught here and reported as a failed copy.
#include <cstddef>
#include <cstdint>

namespace zorvik::platform {

// Copies `length` bytes from `src` (inside a file mapping) to `dest`, XORing each byte with
// `key` (0 copies plainly). Returns false, with `dest` partly written, when the mapping's
// pages could not be read (the file was truncated). Thread-safe.
bool guardedCopy(void* dest, const void* src, std::size_t length, std::uint8_t key);

}  // namespace zorvik::platform
