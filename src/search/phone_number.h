#pragma once
// The one normal form of a telephone, mobile or fax number. Every place that compares
// numbers (the number lookup and its digits column, duplicates in an import, calls) takes
// both sides through phoneNumberNormalForm, so "+86 139 0000 1111", "8613900001111" and
// "１３９００００１１１１" are the same number, and so are "+86-755-30000003" and
// "(0755) 3000-0003". Pure functions of their argument; any thread.
#include <string>
#include <string_view>

namespace zorvik {

// The number as dialled inside the country, as ASCII digits:
// - the digits of `gbk` in order, ASCII or full-width (GBK A3B0..A3B9); every other
//   character (spaces, dashes, dots, brackets of either width, letters) is dropped;
// - a leading country code removed: "86" after a leading '+' (or full-width '＋'), "0086",
//   or "86" followed by at least nine more digits (no number of the country's own plan is
//   that long and starts with 86; an eight-digit local number such as 86123456 stays);
// - after such a removal an area number gets its trunk 0 back ("+86 755 ..." gives
//   "0755..."); a mobile (1 followed by anything but 0) stays as it is; Beijing's 10 is an
//   area number.
// Empty when `gbk` holds no digit. The result of a result is itself (idempotent), so a
// query in normal form may be searched as a substring of stored normal forms.
std::string phoneNumberNormalForm(std::string_view gbk);

// The number in E.164 form ("+8613900001111", "+8675530000003") for a normal form that is a
// whole mobile (eleven digits, starting with 1) or a whole number with its area code (a
// trunk 0 and nine to eleven more digits); empty for anything else (a local number without
// area code, a part of a number), which has no international form.
std::string phoneNumberE164(std::string_view normalForm);

}  // namespace zorvik
