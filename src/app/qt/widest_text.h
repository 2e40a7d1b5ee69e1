#pragma once
// The width of the widest of many texts in one font, as QFontMetrics::horizontalAdvance
// gives it, without laying out every text. GUI thread only.
//
// Laying out a text (shaping it) costs a few microseconds, and sizing the grid's columns to
// a page's texts needs the widest of several hundred. A text's characters' advances, each
// looked up once per font, added up, with a quarter of a pixel more for each letter of an
// alphabet, bound its laid-out width: kerning only tightens pairs in the fonts a desktop
// has for Chinese and Latin, and a ligature's glyph is at most a fifth of a pixel wider
// than its letters. The texts are
// taken widest bound first and laid out while a bound still exceeds the widest laid-out
// width found, so the result is the laid-out width of the widest text, and a few texts of
// a column are laid out.
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <vector>

namespace zorvik {

class WidestText {
  public:
    explicit WidestText(const QFont& font);

    // Measures in `font` from now on; a font other than the current one forgets the
    // advances looked up (a grid calls this before each set, as its font may change).
    void useFont(const QFont& font);

    // Starts a set of texts (the previous set is forgotten).
    void clear() { bounds_.clear(); }
    // Adds one text to the set; empty texts count 0.
    void add(const QString& text);
    // QFontMetrics::horizontalAdvance of the widest text of the set, 0 for an empty set.
    int widest();

    // The bound of one text: its characters' advances added, plus a quarter of a pixel for
    // each letter of an alphabet, rounded. A text holding a control character
    // or a surrogate pair, whose laid-out width the characters alone do not tell, gets
    // INT_MAX and is always laid out.
    int bound(const QString& text);

  private:
    struct Bounded {
        int bound;
        QString text;
    };

    QFont font_;
    QFontMetrics exact_;
    QFontMetricsF single_;
    QHash<char16_t, qreal> advances_;
    std::vector<Bounded> bounds_;
};

}  // namespace zorvik
