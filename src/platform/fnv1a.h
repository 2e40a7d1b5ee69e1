#pragma once
// The FNV-1a hash, 64-bit and 32-bit, the one hash the program uses for names and checksums
// that must not change between versions (the instance lock's name, the database's identity,
// the change queue's line sums, the ids of uploaded versions). Not for security. Any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik::platform {

inline constexpr std::uint64_t kFnv1a64Offset = 14695981039346656037ull;
inline constexpr std::uint64_t kFnv1a64Prime = 1099511628211ull;
inline constexpr std::uint32_t kFnv1a32Offset = 2166136261u;
inline constexpr std::uint32_t kFnv1a32Prime = 16777619u;

// The 64-bit hash of `bytes`, continued from `hash` (the offset basis for a fresh hash), so a
// file can be hashed piece by piece.
constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Offset) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

// The 32-bit hash of `bytes`.
constexpr std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t hash = kFnv1a32Offset;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv1a32Prime;
    }
    return hash;
}

// The published check values.
static_assert(fnv1a64("") == kFnv1a64Offset && fnv1a64("a") == 0xaf63dc4c8601ec8cull);
static_assert(fnv1a32("") == kFnv1a32Offset && fnv1a32("a") == 0xe40c292cu);

}  // namespace zorvik::platform
