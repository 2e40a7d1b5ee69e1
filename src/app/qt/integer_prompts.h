#pragma once
// Reading whole numbers from edit boxes the way dialog data exchange does: the text must
// be a whole number (blanks around it allowed), and a number outside the allowed range is
// refused with a prompt that names the range. The prompts are GBK.
#include <string>

namespace zorvik {

// Parses `text` as a signed decimal whole number with optional blanks and tabs around it.
// A number beyond the 32-bit range saturates. False for anything else (also for an empty
// text and for a sign followed by zero, as the framework's scanner does).
bool parseWholeNumber(const std::string& text, int& value);

// "请输入一个整数。"
std::string integerPrompt();
// "请输入一个介于 <low> 和 <high> 之间的整数。"
std::string integerRangePrompt(int low, int high);

}  // namespace zorvik
