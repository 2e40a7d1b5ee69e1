#pragma once
// A 64-bit summary of the byte pairs of a text: bit pairBit(a, b) is set for every two
// adjacent bytes a, b of the text, neither of them `separator`. A text holds a keyword only
// if the keyword's signature (of its own pairs) is contained in the text's, so a keyword
// search looks at a record's text only when its signature lets it: most records of a
// search are passed over by reading eight bytes. Pure functions, safe from any thread.
#include <cstddef>
#include <cstdint>

namespace zorvik {

inline unsigned pairBit(unsigned char a, unsigned char b) {
    return (static_cast<std::uint32_t>(a) * 0x9E3779B1u +
            static_cast<std::uint32_t>(b) * 0x85EBCA77u) >>
           26;
}

// The signature of the `n` bytes at `text`; pairs that hold `separator` (the byte ending
// each field) are left out, as no keyword holds it.
inline std::uint64_t pairSignature(const unsigned char* text, std::size_t n,
                                   unsigned char separator) {
    std::uint64_t s = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (text[i - 1] != separator && text[i] != separator)
            s |= std::uint64_t{1} << pairBit(text[i - 1], text[i]);
    return s;
}

// True when a text whose signature is `text` can hold a keyword whose signature is `keyword`.
inline bool mayHold(std::uint64_t text, std::uint64_t keyword) {
    return (text & keyword) == keyword;
}

}  // namespace zorvik
