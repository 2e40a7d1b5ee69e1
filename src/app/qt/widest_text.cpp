#include "app/qt/widest_text.h"

#include <algorithm>
#include <climits>

namespace zorvik {

WidestText::WidestText(const QFont& font) : font_(font), exact_(font), single_(font) {}

void WidestText::useFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    exact_ = QFontMetrics(font);
    single_ = QFontMetricsF(font);
    advances_.clear();
}

namespace {

// Letters of alphabets, which ligatures join (fi, fl, ff...); not ideographs, kana, hangul
// or full-width forms, nor digits and signs.
bool mayJoinALigature(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
        (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
        return false;
    return c.isLetter();
}

}  // namespace

int WidestText::bound(const QString& text) {
    qreal sum = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tabs and other controls are laid out by rules of their own; a surrogate's
        // advance is its pair's.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c.isSurrogate()) return INT_MAX;
        auto known = advances_.constFind(u);
        if (known == advances_.constEnd())
            known = advances_.insert(u, single_.horizontalAdvance(c));
        // A ligature's glyph can be up to a fifth of a pixel wider than its letters (small
        // italics).
        sum += *known + (mayJoinALigature(c) ? 0.25 : 0);
    }
    return qRound(sum);
}

void WidestText::add(const QString& text) {
    if (text.isEmpty()) return;
    bounds_.push_back({bound(text), text});
}

int WidestText::widest() {
    // Widest bound first; equal texts side by side, so each is laid out once.
    std::sort(bounds_.begin(), bounds_.end(), [](const Bounded& a, const Bounded& b) {
        return a.bound != b.bound ? a.bound > b.bound : a.text < b.text;
    });
    int widest = 0;
    const QString* measured = nullptr;
    for (const Bounded& b : bounds_) {
        if (b.bound <= widest) break;  // no text left can be laid out wider
        if (measured != nullptr && b.text == *measured) continue;  // a repeated text
        widest = std::max(widest, exact_.horizontalAdvance(b.text));
        measured = &b.text;
    }
    return widest;
}

}  // namespace zorvik
