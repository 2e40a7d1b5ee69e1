/*
 * Searches for a byte string in one text or in many parts of a text at once. Both vector loops use
 * the same filter: they compare the first and last needle bytes at many start positions together,
 * and only starts where both agree have their middle bytes compared. findInParts picks the AVX2
 * loop or the plain one at run time and writes one code per part: 1 for a match, 0 for none, 2 for
 * a part whose start lies after its end.
 */
#include "search/substring_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvik {

const char* findBytes(const char* haystack, std::size_t n, const char* needle, std::size_t m) {
    if (m == 0) return n > 0 ? haystack : nullptr;
    if (m > n) return nullptr;
    // Handling one byte here also means that last is at least 1 below, so last - 1 cannot wrap.
    if (m == 1) return static_cast<const char*>(std::memchr(haystack, needle[0], n));
    const std::size_t last = m - 1;
    // For n = 20 and m = 4 there are 17 starts: one 16-byte step covers starts 0 to 15, and the
    // plain loop below tests start 16.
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
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            const char* at = haystack + i + bit;
            // The two end bytes already agree, so only the last - 1 bytes between them are
            // compared; for a two-byte needle that is none, and the candidate is a match.
            if (std::memcmp(at + 1, needle + 1, last - 1) == 0) return at;
            // Clears the lowest set bit. Candidates are thus tried from left to right, and the
            // first match in the haystack is the one returned.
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

namespace {

constexpr std::size_t kPrefetchAhead = 64;  // parts between a prefetch and its search

void findInPartsPlain(const BytePattern& pattern, const char* text, const char* readableEnd,
                      const std::uint32_t* from, const std::uint32_t* to, std::size_t count,
                      unsigned char* hits) {
    for (std::size_t k = 0; k < count; ++k) {
        // The bound keeps the look-ahead inside the from array.
        if (k + kPrefetchAhead < count) __builtin_prefetch(text + from[k + kPrefetchAhead]);
        hits[k] = from[k] > to[k]                                                  ? 2
                  : pattern.occursIn(text + from[k], to[k] - from[k], readableEnd) ? 1
                                                                                   : 0;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Compiled for AVX2 whatever the rest of the file is built for, so it may run only after the
// processor check in findInParts. The pattern must not be empty, or last would wrap.
__attribute__((target("avx2"))) void findInPartsAvx2(const BytePattern& pattern, const char* text,
                                                     const char* readableEnd,
                                                     const std::uint32_t* from,
                                                     const std::uint32_t* to, std::size_t count,
                                                     unsigned char* hits) {
    const char* needle = pattern.needle();
    const std::size_t m = pattern.length();
    const std::size_t last = m - 1;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i lastByte = _mm256_set1_epi8(needle[last]);
    for (std::size_t k = 0; k < count; ++k) {
        if (k + kPrefetchAhead < count) {
            // A part a few dozen bytes long often crosses a cache line: fetch both ends.
            const std::size_t ahead = k + kPrefetchAhead;
            __builtin_prefetch(text + from[ahead]);
            // An empty part has no last byte to fetch.
            if (from[ahead] < to[ahead]) __builtin_prefetch(text + to[ahead] - 1);
        }
        // Tested before the subtraction below, which would wrap to a huge length.
        if (from[k] > to[k]) {
            hits[k] = 2;
            continue;
        }
        const char* hay = text + from[k];
        const std::size_t n = to[k] - from[k];
        unsigned char hit = 0;
        if (m <= n) {
            const std::size_t starts = n - last;
            for (std::size_t i = 0; i < starts && !hit; i += 32) {
                const char* block = hay + i;
                // A load may run past the end of its part into the text behind it, but not past
                // readableEnd. Near that limit findBytes searches the rest of the part, which
                // covers all remaining starts.
                if (block + last + 32 > readableEnd) {
                    hit = findBytes(block, n - i, needle, m) != nullptr;
                    break;
                }
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
                const __m256i b =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + last));
                unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
                    _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, lastByte))));
                // With n = 50 and m = 4 there are 47 starts; the second block begins at 32 and has
                // 15 left, so the mask keeps its low 15 bits. Without this, a match beyond the
                // part would count. The test also keeps the shift below 32, where it is defined.
                if (starts - i < 32) mask &= (1u << (starts - i)) - 1;  // lanes past the last start
                while (mask != 0) {
                    const char* at = block + __builtin_ctz(mask);
                    std::size_t j = 1;
                    while (j < last && at[j] == needle[j]) ++j;
                    // Reaching last means that the middle bytes agree as well; for a two-byte
                    // needle this holds at once.
                    if (j >= last) {
                        hit = 1;
                        break;
                    }
                    mask &= mask - 1;
                }
            }
        }
        hits[k] = hit;
    }
}
#endif

}  // namespace

void findInParts(const BytePattern& pattern, const char* text, const char* readableEnd,
                 const std::uint32_t* from, const std::uint32_t* to, std::size_t count,
                 unsigned char* hits) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Patterns of zero or one byte take the plain loop, as the first-and-last filter needs two
    // separate bytes to be of use.
    if (avx2 && pattern.length() >= 2) {
        findInPartsAvx2(pattern, text, readableEnd, from, to, count, hits);
        return;
    }
#endif
    findInPartsPlain(pattern, text, readableEnd, from, to, count, hits);
}

}  // namespace zorvik
