/*
 * Converts between GBK, Unicode code points and UTF-8 by table lookup. The constructor asks iconv
 * once about each two-byte pair and fills three arrays, in which zero marks a missing entry;
 * afterwards the const methods just read them, so threads can share the one instance from get().
 * Pairs are found at (lead - 0x81) * 256 + trail, a layout the constructor, characterLength and
 * writeUtf8 must agree on. decodeUtf8 stands apart and needs no table.
 */
#include "platform/gbk_table.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace zorvik::platform {

namespace {

// Writes the UTF-8 form of a BMP code point to `out` (room for 3); returns its length.
std::size_t utf8Of(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+4E2D gives E4 B8 AD: the top 4 bits, then 6, then 6.
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

}  // namespace

GbkTable::GbkTable() {
    std::memset(toGbk_, 0, sizeof toGbk_);
    std::memset(toUnicode_, 0, sizeof toUnicode_);
    std::memset(toUtf8_, 0, sizeof toUtf8_);
    // U+0000 keeps the value 0, which elsewhere means missing; appendGbk therefore handles ASCII
    // before it looks here.
    for (unsigned c = 0; c < 0x80; ++c) toGbk_[c] = static_cast<unsigned short>(c);
    iconv_t cd = iconv_open("UTF-32LE", "GBK");
    // Without iconv's GBK the table knows ASCII alone: other characters are refused or become
    // U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8];
            char* src = in;
            char* dst = reinterpret_cast<char*>(out);
            size_t left = 2, room = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Of the 8 bytes of room exactly 4 must be left, which means the pair gave one code
            // point; the explicit LE form adds no byte order mark.
            if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0 ||
                room != 4)
                continue;
            const char32_t cp = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                                static_cast<char32_t>(out[2]) << 16 |
                                static_cast<char32_t>(out[3]) << 24;
            if (cp < 0x80 || cp > 0xFFFF) continue;
            toUnicode_[(lead - 0x81) * 256 + trail] = cp;
            // When several pairs decode to one code point, the lowest pair is the one written
            // back; the others still decode.
            if (toGbk_[cp] == 0) toGbk_[cp] = static_cast<unsigned short>(lead << 8 | trail);
        }
    }
    iconv_close(cd);
    for (unsigned i = 0; i < 0x8000; ++i) {
        if (toUnicode_[i] == 0) continue;
        char c[3];
        const std::size_t n = utf8Of(toUnicode_[i], c);
        std::memcpy(toUtf8_[i], c, 3);
        // The fourth byte holds the length, 2 or 3 for a filled entry, and 0 for a missing one.
        toUtf8_[i][3] = static_cast<unsigned char>(n);
    }
}

const GbkTable& GbkTable::get() {
    static const GbkTable* table = new GbkTable;  // never destroyed: threads may outlive exit
    return *table;
}

bool GbkTable::appendGbk(char32_t cp, std::string& out) const {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return true;
    }
    if (cp > 0xFFFF || toGbk_[cp] == 0) return false;
    out.push_back(static_cast<char>(toGbk_[cp] >> 8));
    out.push_back(static_cast<char>(toGbk_[cp] & 0xFF));
    return true;
}

std::size_t GbkTable::characterLength(std::string_view text) const {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    if (lead < 0x81 || lead > 0xFE || text.size() < 2) return 0;
    const auto trail = static_cast<unsigned char>(text[1]);
    // A row spans 256 entries, so any trail byte stays inside it; trails below 0x40 were never
    // filled and give 0.
    return toUnicode_[(lead - 0x81) * 256 + trail] != 0 ? 2 : 0;
}

void GbkTable::appendUtf8(std::string_view gbk, std::string& out) const {
    const std::size_t at = out.size();
    // Three bytes for each input byte is the worst case, met when every byte is invalid. `A`
    // followed by D6 D0 reserves 9 bytes and uses 4. `gbk` must not point into `out`, as resizing
    // may move its storage.
    out.resize(at + 3 * gbk.size());
    out.resize(static_cast<std::size_t>(writeUtf8(gbk, out.data() + at) - out.data()));
}

Utf8Char decodeUtf8(std::string_view text) {
    Utf8Char c;
    if (text.empty()) return c;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return c;
    }
    if (text.size() < n) return c;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return c;
        cp = cp << 6 | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 yields 0, below 0x800,
    // and F4 90 80 80 yields 0x110000.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return c;
    return {cp, n};
}

char* GbkTable::writeUtf8(std::string_view gbk, char* out) const {
    const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
    const unsigned char* const end = in + gbk.size();
    while (in < end) {
        // ASCII eight bytes at a time: most cells are mostly digits and Latin letters or
        // mostly Chinese, seldom a mix byte by byte.
        if (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            // Tests the high bit of all eight bytes at once, so byte order does not matter.
            if ((word & 0x8080808080808080ULL) == 0) {
                std::memcpy(out, in, 8);
                in += 8;
                out += 8;
                continue;
            }
        }
        const unsigned lead = *in;
        if (lead < 0x80) {
            *out++ = static_cast<char>(lead);
            ++in;
            continue;
        }
        const unsigned char* u = nullptr;
        if (lead >= 0x81 && lead <= 0xFE && end - in >= 2) u = toUtf8_[(lead - 0x81) * 256 + in[1]];
        if (u != nullptr && u[3] != 0) {
            std::memcpy(out, u, 3);  // the room for 3 makes the third byte's store harmless
            out += u[3];
            in += 2;
        } else {
            // Only one byte is skipped, so the next is read afresh: FF 41 becomes U+FFFD and `A`.
            // A lead byte cut off at the end also lands here.
            std::memcpy(out, "\xEF\xBF\xBD", 3);
            out += 3;
            ++in;
        }
    }
    return out;
}

}  // namespace zorvik::platform
