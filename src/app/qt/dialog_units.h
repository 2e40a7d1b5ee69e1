#pragma once
// Dialog units: the window layouts are given in units of the dialog font, a quarter of its
// average character width across and an eighth of its height down, converted to pixels the
// way dialog templates are (rounded to the nearest pixel).
#include <QFont>
#include <QRect>

namespace zorvik {

// The dialog font of every window: 8 points, a Latin face with a CJK fallback.
QFont dialogFont();

// A font given as a Windows logical font: cell height and average character width in
// pixels, weight 400 or 700, optionally underlined, Arial of the swiss family.
QFont arialLogicalFont(int cellHeightPx, int averageWidthPx, bool bold, bool underline = false);

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int x(int dlu) const;  // horizontal dialog units to pixels
    int y(int dlu) const;  // vertical dialog units to pixels
    QRect rect(int x, int y, int w, int h) const;
    int baseWidth() const { return baseX_; }
    int baseHeight() const { return baseY_; }

  private:
    int baseX_;
    int baseY_;
};

}  // namespace zorvik
