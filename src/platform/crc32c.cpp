/*
 * Computes CRC32C with the SSE4.2 instruction where an x86-64 processor has it, and otherwise with
 * a table built at compile time. Both ways take and return the same uninverted state, so the
 * result does not depend on the machine.
 */
#include "platform/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace zorvik::platform {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kTable = makeTable();

std::uint32_t bytewise(std::uint32_t state, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) state = kTable[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return state;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t hardware(std::uint32_t state,
                                                         const unsigned char* p, std::size_t n) {
    std::uint64_t s = state;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        // The copy allows data at any alignment, which a cast to a 64-bit pointer would not.
        std::memcpy(&w, p, 8);
        s = _mm_crc32_u64(s, w);
    }
    auto s32 = static_cast<std::uint32_t>(s);
    for (; n > 0; --n, ++p) s32 = _mm_crc32_u8(s32, *p);
    return s32;
}
const bool kHardware = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Undoes the inversion made on return, so an earlier result passed in carries on where it
    // stopped; a crc of 0 starts from all ones.
    const std::uint32_t state = ~crc;
#if defined(__x86_64__)
    if (kHardware) return ~hardware(state, p, n);
#endif
    return ~bytewise(state, p, n);
}

}  // namespace zorvik::platform
