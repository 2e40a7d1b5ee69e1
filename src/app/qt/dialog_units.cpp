#include "app/qt/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace zorvik {
namespace {
int mulDiv(int a, int b, int c) {
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}
}  // namespace

QFont dialogFont() {
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSize(8);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont arialLogicalFont(int cellHeightPx, int averageWidthPx, bool bold, bool underline) {
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Nimbus Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setStyleHint(QFont::Helvetica);
    // A cell height covers ascent plus descent, about 1.15 em for Arial-like faces.
    const int em = qMax(1, qRound(cellHeightPx / 1.15));
    f.setPixelSize(em);
    f.setBold(bold);
    f.setUnderline(underline);
    // Widen or narrow the face so its average character width is the one asked for.
    QFontMetrics fm(f);
    const int natural = qMax(1, fm.averageCharWidth());
    const int stretch = qBound(50, qRound(100.0 * averageWidthPx / natural), 200);
    if (stretch != 100) f.setStretch(stretch);
    return f;
}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = qMax(1, (fm.horizontalAdvance(letters) / 26 + 1) / 2);
    baseY_ = qMax(1, fm.height());
}

int DialogUnits::x(int dlu) const { return mulDiv(dlu, baseX_, 4); }
int DialogUnits::y(int dlu) const { return mulDiv(dlu, baseY_, 8); }

QRect DialogUnits::rect(int x0, int y0, int w, int h) const {
    // Edges are converted, not sizes, so neighbouring controls meet as in the template.
    const int left = x(x0), top = y(y0);
    return QRect(left, top, x(x0 + w) - left, y(y0 + h) - top);
}

}  // namespace zorvik
