/*
 * Reduces a GBK number text to ASCII digits in two steps: a scan collects the digits and notes a
 * plus sign ahead of them, then a country code is cut off and a missing trunk 0 restored. The
 * E.164 conversion expects that result and decides by length and leading digits alone.
 */
#include "search/phone_number.h"

namespace zorvik {
namespace {

constexpr unsigned char kFullWidthRow = 0xA3;   // GBK row of the full-width ASCII forms
constexpr unsigned char kFullWidthZero = 0xB0;  // "０"
constexpr unsigned char kFullWidthPlus = 0xAB;  // "＋"

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool isMobile(const std::string& digits) {
    return digits.size() >= 2 && digits[0] == '1' && digits[1] != '0';
}

}  // namespace

std::string phoneNumberNormalForm(std::string_view gbk) {
    std::string digits;
    bool plusFirst = false;
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            if (c >= '0' && c <= '9')
                digits.push_back(static_cast<char>(c));
            else if (c == '+' && digits.empty())
                plusFirst = true;
            ++i;
            continue;
        }
        // Skipped singly, so a lead byte cut off at the end never makes gbk[i + 1] read past the
        // text.
        if (c == 0x80 || c == 0xFF || i + 1 == gbk.size()) {  // no lead byte of a pair
            ++i;
            continue;
        }
        const auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (c == kFullWidthRow && trail >= kFullWidthZero && trail <= kFullWidthZero + 9)
            digits.push_back(static_cast<char>('0' + (trail - kFullWidthZero)));
        else if (c == kFullWidthRow && trail == kFullWidthPlus && digits.empty())
            plusFirst = true;
        // Both bytes are passed together; otherwise a trail byte 0xA3 could be taken for the lead
        // byte of a full-width digit.
        i += 2;
    }

    std::size_t country = 0;
    if (plusFirst && startsWith(digits, "86"))
        country = 2;
    else if (startsWith(digits, "0086"))
        country = 4;
    else if (startsWith(digits, "86") && digits.size() >= 11)
        country = 2;
    if (country == 0) return digits;
    std::string rest = digits.substr(country);
    if (rest.empty()) return digits;  // the code alone: nothing to take it from
    // "+86 10 12345678" leaves "1012345678", which is no mobile, and so becomes "01012345678".
    if (rest[0] == '0' || isMobile(rest)) return rest;
    return "0" + rest;
}

std::string phoneNumberE164(std::string_view normalForm) {
    const std::string n(normalForm);
    for (char c : n)
        if (c < '0' || c > '9') return {};
    if (n.size() == 11 && isMobile(n)) return "+86" + n;
    // "075530000003", twelve digits, gives "+8675530000003"; a second leading 0 is refused.
    if (n.size() >= 10 && n.size() <= 12 && n[0] == '0' && n[1] != '0') return "+86" + n.substr(1);
    return {};
}

}  // namespace zorvik
