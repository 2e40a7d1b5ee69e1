/*
 * Converts between GBK bytes and QStrings by way of UTF-8 in both directions, passing explicit
 * lengths so that a NUL inside a text does not cut it short.
 */
#include "app/qt/qt_text.h"

#include "platform/gbk.h"

namespace zorvik {

QString toQt(const std::string& gbk) {
    if (gbk.empty()) return QString();
    const std::string utf8 = platform::fromGbk(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toGbkFromQt(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The view borrows the bytes of utf8, so that array has to live through the call.
    return platform::toGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

bool tryGbkFromQt(const QString& text, std::string& out) {
    const QByteArray utf8 = text.toUtf8();
    return platform::tryToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                              out);
}

}  // namespace zorvik
