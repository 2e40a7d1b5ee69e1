/*
 * Parses the text of number boxes by hand in one pass and builds the prompts shown when it is
 * refused.
 */
#include "app/qt/integer_prompts.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "platform/gbk.h"

namespace zorvik {

// The output is written only on success, so a caller's earlier value survives a refusal.
bool parseWholeNumber(const std::string& text, int& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == n) return false;
    const char first = text[i];
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    long long v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Digits stop adding up once the value is past the int range, which keeps the long long
        // from overflowing. "99999999999" stops at 9999999999 and is then cut to INT_MAX; the
        // remaining digits are still checked.
        if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digitsStart) return false;
    if (v == 0 && first != '0') return false;  // "+0" and "-0" are not taken, as the scanner does
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != n) return false;
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    value = static_cast<int>(v);
    return true;
}

std::string integerPrompt() { return platform::toGbk("请输入一个整数。"); }

std::string integerRangePrompt(int low, int high) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "请输入一个介于 %d 和 %d 之间的整数。", low, high);
    return platform::toGbk(buf);
}

}  // namespace zorvik
