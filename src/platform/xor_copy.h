#pragma once
// The scrambling transform: every byte XORed with one 8-bit key, 32 bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorvik::platform {

// dest[i] = src[i] ^ key for i < length; dest may be src (in place).
inline void xorCopy(void* dest, const void* src, std::size_t length, std::uint8_t key) {
    typedef std::uint64_t Wide __attribute__((vector_size(32)));
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    const std::uint64_t k8 = 0x0101010101010101ULL * key;
    const Wide k = {k8, k8, k8, k8};
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        Wide w;
        std::memcpy(&w, s + i, 32);
        w ^= k;
        std::memcpy(d + i, &w, 32);
    }
    for (; i < length; ++i) d[i] = s[i] ^ key;
}

}  // namespace zorvik::platform
