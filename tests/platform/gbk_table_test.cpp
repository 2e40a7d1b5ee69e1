// GBK to UTF-8 through the bulk tables: the written form (writeUtf8, the exports' fast path)
// and the appended form give, character by character, iconv's bytes for each GBK character
// and U+FFFD for each byte that starts none, and the written form stays in its room.
#include "platform/gbk_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/gbk.h"

namespace zorvik::platform {
namespace {

// writeUtf8 into a buffer of exactly 3 bytes per input byte, guarded on both sides.
std::string written(const std::string& gbk) {
    const std::size_t room = 3 * gbk.size();
    std::string buffer(room + 32, '\x5A');
    char* const start = buffer.data() + 16;
    char* const end = GbkTable::get().writeUtf8(gbk, start);
    EXPECT_LE(end - start, static_cast<std::ptrdiff_t>(room));
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(buffer[i], '\x5A') << "before the room";
        EXPECT_EQ(buffer[16 + room + i], '\x5A') << "after the room";
    }
    return std::string(start, end);
}

std::string appended(const std::string& gbk) {
    std::string out = "kept";
    GbkTable::get().appendUtf8(gbk, out);
    EXPECT_EQ(out.substr(0, 4), "kept");
    return out.substr(4);
}

// The expected text, a character at a time: the length the table gives, then iconv's
// converter on that character alone (or U+FFFD and one byte on).
std::string reference(const std::string& gbk) {
    std::string out;
    std::size_t i = 0;
    while (i < gbk.size()) {
        const std::size_t n = GbkTable::get().characterLength(std::string_view(gbk).substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += fromGbk(gbk.substr(i, n));
            i += n;
        }
    }
    return out;
}

TEST(GbkTable, WrittenUtf8IsTheAppendedFormForEveryKindOfByte) {
    const std::string company = toGbk("深圳市华强电子有限公司");
    const std::string cases[] = {
        "",
        "a",
        "0755-88880000",                                      // ASCII, longer than eight bytes
        "12345678",                                           // exactly eight
        company,                                              // two-byte characters only
        "ab" + company + "0123456789abcdef" + company + "x",  // runs of both kinds
        company.substr(0, company.size() - 1),                // the last character cut in half
        "\x80",                                               // a lone 0x80
        "\xFF"
        "abc",  // a lone 0xFF
        "\x81\x22"
        "quoted",  // a lead before a byte no trail can be
        "\xA1\x7F"
        "1234567",                                 // 0x7F: no trail byte in GBK
        std::string("\x00\x01\t\r\n", 5) + "ctl",  // control characters pass as they are
        "1234567\xB0\xA1",                         // a character straddling the eighth byte
    };
    for (const std::string& gbk : cases) {
        EXPECT_EQ(written(gbk), reference(gbk)) << gbk;
        EXPECT_EQ(appended(gbk), reference(gbk)) << gbk;
    }
    // Text that is all GBK characters: iconv's form too.
    for (const std::string& gbk : {cases[2], cases[4], cases[5]})
        EXPECT_EQ(written(gbk), fromGbk(gbk)) << gbk;
}

TEST(GbkTable, WrittenUtf8IsTheAppendedFormForRandomBytes) {
    std::mt19937 random(20261219);
    for (int round = 0; round < 2000; ++round) {
        std::string gbk(random() % 40, '\0');
        for (char& c : gbk) {
            // Mostly ASCII or lead and trail bytes, as the data files hold.
            const unsigned r = random() % 4;
            c = static_cast<char>(r == 0   ? random() % 0x80
                                  : r == 1 ? 0x81 + random() % 0x7E
                                           : random() % 0x100);
        }
        const std::string expected = reference(gbk);
        ASSERT_EQ(written(gbk), expected) << round;
        ASSERT_EQ(appended(gbk), expected) << round;
    }
}

}  // namespace
}  // namespace zorvik::platform
