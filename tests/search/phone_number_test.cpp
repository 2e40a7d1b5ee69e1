// The number normal form: the forms users type and databases hold, one table.
#include "search/phone_number.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace zorvik {
namespace {

struct Form {
    const char* utf8;    // as typed or stored (converted to GBK for the call)
    const char* normal;  // phoneNumberNormalForm
    const char* e164;    // phoneNumberE164 of the normal form
};

const Form kForms[] = {
    // mobiles, with and without the country code, in every spelling
    {"13900001111", "13900001111", "+8613900001111"},
    {"+86 139 0000 1111", "13900001111", "+8613900001111"},
    {"+86-139-0000-1111", "13900001111", "+8613900001111"},
    {"0086 13900001111", "13900001111", "+8613900001111"},
    {"8613900001111", "13900001111", "+8613900001111"},
    {"(+86) 139.0000.1111", "13900001111", "+8613900001111"},
    {"１３９００００１１１１", "13900001111", "+8613900001111"},
    {"＋８６　１３９－００００－１１１１", "13900001111", "+8613900001111"},
    // area numbers: the trunk 0 comes back when the country code goes
    {"0755-30000003", "075530000003", "+8675530000003"},
    {"(0755) 3000-0003", "075530000003", "+8675530000003"},
    {"（０７５５）３０００００３", "07553000003", "+867553000003"},
    {"+86-755-30000003", "075530000003", "+8675530000003"},
    {"+86 (0)755 30000003", "075530000003", "+8675530000003"},
    {"0086-755-30000003", "075530000003", "+8675530000003"},
    {"86 755 30000003", "075530000003", "+8675530000003"},
    {"+86 10 12345678", "01012345678", "+861012345678"},
    {"010-12345678", "01012345678", "+861012345678"},
    // local numbers and parts of numbers stay as their digits, with no E.164 form
    {"86123456", "86123456", ""},
    {"3000-0003", "30000003", ""},
    {"139", "139", ""},
    {"+86 755", "0755", ""},
    {"+86", "86", ""},
    {"0086", "0086", ""},
    // extensions and words around a number
    {"0755-30000003 转 8612", "0755300000038612", ""},
    {"电话: 0755 3000 0003", "075530000003", "+8675530000003"},
    // no digit at all
    {"", "", ""},
    {"无", "", ""},
    {"- ( ) .", "", ""},
};

TEST(PhoneNumber, NormalFormAndE164OfEveryForm) {
    for (const Form& f : kForms) {
        const std::string gbk = platform::toGbk(f.utf8);
        const std::string normal = phoneNumberNormalForm(gbk);
        EXPECT_EQ(normal, f.normal) << f.utf8;
        EXPECT_EQ(phoneNumberE164(normal), f.e164) << f.utf8;
        EXPECT_EQ(phoneNumberNormalForm(normal), normal) << "not idempotent: " << f.utf8;
    }
}

TEST(PhoneNumber, BytesThatAreNoDigitsAreNeverTakenForDigits) {
    // A double-byte character whose trail byte is A3 must not pair with the next byte, and a
    // cut-off lead byte at the end is dropped.
    const std::string tricky = std::string("\xB0\xA3", 2) + "\xA3\xB1" + "5" + "\xA3";
    EXPECT_EQ(phoneNumberNormalForm(tricky), "15");
    EXPECT_EQ(phoneNumberNormalForm(std::string("\x80\xFF"
                                                "12",
                                                4)),
              "12");
}

}  // namespace
}  // namespace zorvik
