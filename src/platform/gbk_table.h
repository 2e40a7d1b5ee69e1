#pragma once
// Table-driven GBK conversion for bulk text (imports and exports of a million rows), where
// opening an iconv descriptor per field would cost more than the work. The tables are made
// once per process from iconv's "GBK" converter, so the results are those of gbk.h's
// functions. Any thread may call, also while the tables are being made (they are built
// once, under the static-initialisation guard).
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::platform {

class GbkTable {
  public:
    // The process-wide tables.
    static const GbkTable& get();

    // Appends the GBK form of code point `cp` to `out`; false (nothing appended) when GBK
    // cannot hold it.
    bool appendGbk(char32_t cp, std::string& out) const;
    // Appends `gbk` as UTF-8: bytes that are not a GBK character (a character cut in half,
    // a lone 0x80 or 0xFF) become U+FFFD.
    void appendUtf8(std::string_view gbk, std::string& out) const;
    // The same bytes as appendUtf8, written at `out`, which has room for 3 bytes per byte
    // of `gbk`; returns the end of what was written. For bulk writers that size their
    // buffer once per row.
    char* writeUtf8(std::string_view gbk, char* out) const;
    // The length of the GBK character at the start of `text` (1 or 2), or 0 when the bytes
    // there are no GBK character.
    std::size_t characterLength(std::string_view text) const;

  private:
    GbkTable();
    unsigned short toGbk_[0x10000];  // code point -> GBK (0: none; ASCII maps to itself)
    char32_t toUnicode_[0x8000];     // (lead - 0x81) * 256 + trail -> code point; 0: none
    // The same pairs as UTF-8: 3 bytes (2 used when the 4th is 2), length 0: none.
    unsigned char toUtf8_[0x8000][4];
};

// Decodes one UTF-8 character at the start of `text`: its code point and length, or
// length 0 for an invalid, overlong or cut sequence (or a surrogate).
struct Utf8Char {
    char32_t cp = 0;
    std::size_t length = 0;
};
Utf8Char decodeUtf8(std::string_view text);

}  // namespace zorvik::platform
