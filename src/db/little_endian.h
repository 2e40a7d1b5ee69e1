#pragma once
// Reading the little-endian 32-bit numbers of the program's file images, from any address.
#include <cstdint>
#include <cstring>

namespace zorvik {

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

}  // namespace zorvik
