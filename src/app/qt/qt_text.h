#pragma once
// The shell's one door between GBK bytes and Qt strings. Everything the core shows is GBK;
// widgets get it through toQt() and hand typed text back through the GBK functions.
#include <QString>
#include <string>

namespace zorvik {

// GBK bytes to a QString. Bytes that are not valid GBK show as U+FFFD; never fails.
QString toQt(const std::string& gbk);

// A QString to GBK bytes; characters GBK cannot hold become '?'.
std::string toGbkFromQt(const QString& text);

// A QString to GBK bytes, refusing text GBK cannot hold: false and `out` untouched then.
bool tryGbkFromQt(const QString& text, std::string& out);

// A UTF-8 literal of the program as a QString (for captions that never pass through GBK).
inline QString qtLiteral(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace zorvik
