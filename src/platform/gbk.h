#pragma once
// GBK (code page 936) text. All text the program stores, compares or reads from files is
// GBK bytes; literals in the source are UTF-8 and converted once. Conversion uses iconv.
#include <string>
#include <string_view>

namespace zorvik::platform {

// UTF-8 to GBK. Characters GBK cannot hold become '?'. Meant for the program's own
// literals, which are all representable.
std::string toGbk(std::string_view utf8);

// UTF-8 to GBK, refusing text that GBK cannot hold: false and `out` untouched then.
bool tryToGbk(std::string_view utf8, std::string& out);

// GBK to UTF-8. Bytes that are not valid GBK (a character cut in half, say) become
// U+FFFD; never fails.
std::string fromGbk(std::string_view gbk);

}  // namespace zorvik::platform
