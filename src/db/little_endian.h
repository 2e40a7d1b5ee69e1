#pragma once
// Reading and writing the little-endian 32-bit numbers of the program's file images, at any
// address (no alignment needed). The files are little-endian, and so is every host this
// program builds for; the assertion keeps it so.
#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvik {

static_assert(std::endian::native == std::endian::little, "file images are read in host order");

inline std::uint32_t u32At(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::int32_t i32At(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void putI32At(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }

}  // namespace zorvik
