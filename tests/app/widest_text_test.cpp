// The widest of a set of texts, found by laying out only the texts that can be widest:
// always the laid-out width QFontMetrics gives the widest text, in fonts that kern.
#include "app/qt/widest_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <algorithm>
#include <climits>
#include <vector>

using namespace zorvik;

namespace {

// Decodes UTF-8 bytes, so a text's length counts UTF-16 units: "a\xF0\x9F\x98\x80" is five bytes
// but three units, the last two a surrogate pair.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The reference for WidestText: lays out each text without a shortcut. It starts from 0, so an
// empty list or only empty texts give 0.
int laidOutWidest(const QFont& font, const QStringList& texts) {
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
    return widest;
}

// The size is in pixels, not points, so widths do not change with the screen's resolution.
QFont font(const char* family, int pixels, bool italic = false) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setItalic(italic);
    return f;
}

}  // namespace

// WidestText is compared with laidOutWidest() on the same font and texts, so no width is written
// down here and the tests do not depend on exact glyph sizes.
class WidestTextTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls the function with the _data suffix first and then runs the test once per row;
    // QFETCH must use these column names and types.
    void widestIsTheLaidOutWidthOfTheWidestText_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QStringList>("texts");
        const QFont latin = font("DejaVu Sans", 13);
        const QFont chinese = font("WenQuanYi Micro Hei", 12);
        // Pairs a font kerns: by their characters alone these are the widest, laid out
        // they are narrower than "HHHHHH".
        QTest::newRow("kerned pairs lose to a plain text")
            << latin << QStringList{u("AVAVAVAV"), u("HHHHHHHH"), u("To Yo"), u("WAVE")};
        // With no rival text, the result must still be the laid-out width and not the sum of the
        // advances.
        QTest::newRow("kerned text alone") << latin << QStringList{u("AVAVAVAVAV")};
        QTest::newRow("web addresses")
            << latin
            << QStringList{u("www.dongfang553.com"), u("www.example-company.com.cn"),
                           u("http://www.kestrow.cn/a?b=c")};
        QTest::newRow("company names")
            << chinese
            << QStringList{u("深圳市华强电子科技有限公司"), u("广州市天河区恒达机械设备厂"),
                           u("东莞市AV电子有限公司（分厂）")};
        // Four ideographs each: when a font gives them one common advance, the bounds tie and
        // cannot decide between the texts.
        QTest::newRow("texts of equal bound")
            << chinese << QStringList{u("机械设备"), u("电子科技"), u("有限公司")};
        QTest::newRow("repeated text")
            << chinese << QStringList{u("男"), u("男"), u("男"), u("女")};
        QTest::newRow("numbers in italics")
            << font("DejaVu Sans", 12, true)
            << QStringList{u("11000001"), u("11999999"), u("-1"), u("公司编号")};
        // bound() is INT_MAX for a text with a tab, so here the bound says nothing about which
        // text is wider; only laying both out does.
        QTest::newRow("a tab") << latin << QStringList{u("ab\tcd"), u("abcdefgh")};
        QTest::newRow("a surrogate pair") << latin << QStringList{u("a\xF0\x9F\x98\x80"), u("ab")};
        QTest::newRow("empty texts") << latin << QStringList{QString(), u("")};
        QTest::newRow("no text") << latin << QStringList{};
    }
    void widestIsTheLaidOutWidthOfTheWidestText() {
        QFETCH(QFont, font);
        QFETCH(QStringList, texts);
        WidestText widest(font);
        for (const QString& t : texts) widest.add(t);
        QCOMPARE(widest.widest(), laidOutWidest(font, texts));
        // The set can be used again.
        widest.clear();
        // Without this check a clear() that kept the old maximum would go unnoticed, because the
        // second fill has the same widest text.
        QCOMPARE(widest.widest(), 0);
        for (const QString& t : texts) widest.add(t);
        QCOMPARE(widest.widest(), laidOutWidest(font, texts));
    }

    // What the early stop stands on: in these fonts no text is wider laid out than its
    // characters' advances added up.
    void noTextIsWiderThanItsBound() {
        // Ligature candidates (fi, ffl), kerning pairs (AV, Yo), digits and full-width forms:
        // shaping can make their laid-out width differ from the sum of the advances.
        const QStringList texts = {u("AVAVAV"),
                                   u("fi fl ffi"),
                                   u("fifififififififi"),
                                   u("ffl ffi ff office"),
                                   u("Tr.Yo,W."),
                                   u("0755-88886666"),
                                   u("深圳市华强电子科技有限公司"),
                                   u("Ｗｉｄｅ全角"),
                                   u("www.dongfang553.com")};
        // If the widest so far is 50 and a text's bound is 48, it can be skipped only because its
        // layout cannot exceed 48. A font that breaks this would make the search return too small
        // a width.
        for (const QFont& f : {font("DejaVu Sans", 13), font("DejaVu Serif", 15),
                               font("WenQuanYi Micro Hei", 12), font("DejaVu Sans", 12, true),
                               font("DejaVu Sans", 9, true), font("DejaVu Sans", 8, true)}) {
            WidestText widest(f);
            const QFontMetrics fm(f);
            for (const QString& t : texts)
                QVERIFY2(fm.horizontalAdvance(t) <= widest.bound(t),
                         qPrintable(f.family() + QLatin1Char(' ') + t));
        }
        WidestText widest(font("DejaVu Sans", 13));
        // A tab's width depends on the tab stops, not on an advance, so the bound is the largest
        // int and never rules such a text out.
        QCOMPARE(widest.bound(u("a\tb")), INT_MAX);
    }

    void anotherFontForgetsTheAdvances() {
        const QStringList texts = {u("深圳市华强电子"), u("Kestrow")};
        WidestText widest(font("WenQuanYi Micro Hei", 10));
        for (const QString& t : texts) widest.add(t);
        QCOMPARE(widest.widest(), laidOutWidest(font("WenQuanYi Micro Hei", 10), texts));
        const QFont larger = font("WenQuanYi Micro Hei", 24);
        // The font changes first, then the set is emptied and refilled, so the second result may
        // use nothing measured at 10 pixels.
        widest.useFont(larger);
        widest.clear();
        for (const QString& t : texts) widest.add(t);
        QCOMPARE(widest.widest(), laidOutWidest(larger, texts));
        // Shows that the two sizes really differ; with equal widths, advances kept from the old
        // font would pass the comparison above.
        QVERIFY(widest.widest() > laidOutWidest(font("WenQuanYi Micro Hei", 10), texts));
    }
};

QTEST_MAIN(WidestTextTest)
#include "widest_text_test.moc"
