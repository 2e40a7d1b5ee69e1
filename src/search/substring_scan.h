#pragma once
// A byte-substring search for the column scans: a vector filter on the needle's first and
// last bytes (16 at a time), confirmed with a compare. Safe from any thread.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik {

// The first position at which the `m` bytes of `needle` occur in the `n` bytes of
// `haystack`, or null. An empty needle is found at the start of a non-empty haystack.
// Reads no byte outside either range.
const char* findBytes(const char* haystack, std::size_t n, const char* needle, std::size_t m);

// The same search for one needle over many short haystacks inside one larger buffer that
// stays readable up to `readableEnd`: the last partial block of 16 positions is compared
// with a load that may read past the haystack (never past `readableEnd`), its lanes beyond
// the haystack ignored, instead of a byte-by-byte tail. Inline, with the needle's first
// and last bytes spread once, because it runs once per record of a scan. The needle must
// outlive the object.
class BytePattern {
  public:
    BytePattern(const char* needle, std::size_t m) : needle_(needle), m_(m) {
#if defined(__SSE2__)
        if (m >= 2) {
            first_ = _mm_set1_epi8(needle[0]);
            last_ = _mm_set1_epi8(needle[m - 1]);
        }
#endif
    }

    // True when the needle occurs in the `n` bytes at `haystack`.
    bool occursIn(const char* haystack, std::size_t n, const char* readableEnd) const {
#if defined(__SSE2__)
        if (m_ < 2 || m_ > n) return findBytes(haystack, n, needle_, m_) != nullptr;
        const std::size_t last = m_ - 1;
        const std::size_t starts = n - last;
        for (std::size_t i = 0; i < starts; i += 16) {
            const char* block = haystack + i;
            if (block + last + 16 > readableEnd)
                return findBytes(block, n - i, needle_, m_) != nullptr;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + last));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first_), _mm_cmpeq_epi8(b, last_))));
            if (starts - i < 16) mask &= (1u << (starts - i)) - 1;  // lanes past the last start
            while (mask != 0) {
                const char* at = block + __builtin_ctz(mask);
                std::size_t k = 1;
                while (k < last && at[k] == needle_[k]) ++k;
                if (k >= last) return true;
                mask &= mask - 1;
            }
        }
        return false;
#else
        (void)readableEnd;
        return findBytes(haystack, n, needle_, m_) != nullptr;
#endif
    }

    const char* needle() const { return needle_; }
    std::size_t length() const { return m_; }

  private:
    const char* needle_;
    std::size_t m_;
#if defined(__SSE2__)
    __m128i first_{}, last_{};
#endif
};

// Many parts of one buffer at once: for each k < count, hits[k] = 1 when the needle occurs
// in text[from[k], to[k]), 0 when not, 2 when from[k] > to[k] (a part not held). Uses the
// processor's 32-byte compares when it has them. `readableEnd` as for occursIn.
void findInParts(const BytePattern& pattern, const char* text, const char* readableEnd,
                 const std::uint32_t* from, const std::uint32_t* to, std::size_t count,
                 unsigned char* hits);

}  // namespace zorvik
