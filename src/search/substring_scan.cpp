#include "search/substring_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {

const char* findBytes(const char* haystack, std::size_t n, const char* needle, std::size_t m) {
    if (m == 0) return n > 0 ? haystack : nullptr;
    if (m > n) return nullptr;
    if (m == 1) return static_cast<const char*>(std::memchr(haystack, needle[0], n));
    const std::size_t last = m - 1;
    const std::size_t starts = n - m + 1;  // candidate start positions
    std::size_t i = 0;
#if defined(__SSE2__)
    // Candidates are the starts where both the first and the last needle byte agree; the
    // 16-byte loads at i and i + last stay inside the haystack while i + 16 <= starts.
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i lastByte = _mm_set1_epi8(needle[last]);
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i + last));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            const char* at = haystack + i + bit;
            if (std::memcmp(at + 1, needle + 1, last - 1) == 0) return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i)
        if (haystack[i] == needle[0] && haystack[i + last] == needle[last] &&
            std::memcmp(haystack + i + 1, needle + 1, last - 1) == 0)
            return haystack + i;
    return nullptr;
}

}  // namespace zorvik
