#pragma once
// A byte-substring search for the column scans: a vector filter on the needle's first and
// last bytes (16 at a time), confirmed with a compare. Safe from any thread.
#include <cstddef>

namespace zorvik {

// The first position at which the `m` bytes of `needle` occur in the `n` bytes of
// `haystack`, or null. An empty needle is found at the start of a non-empty haystack.
// Reads no byte outside either range.
const char* findBytes(const char* haystack, std::size_t n, const char* needle, std::size_t m);

}  // namespace zorvik
