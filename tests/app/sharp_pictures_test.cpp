// At twice the pixel density (QT_SCALE_FACTOR=2) the program's pictures stay sharp: the
// icon is taken from its larger picture instead of being blown up, and the splash picture
// is drawn pixel for pixel, each pixel a 2 x 2 block, never smoothed.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/shell/program_icon.h"
#include "app/shell/splash_window.h"

using namespace zorvik;

// Both picture tests compare physical pixels with the source pictures one by one, which makes
// sense only at a ratio of exactly 2. main() sets that ratio, and the first test confirms it.
class SharpPicturesTest : public QObject {
    Q_OBJECT
  private slots:
    void theScreenIsTwiceAsDense() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void iconsComeFromTheirLargerPictures() {
        struct Case {
            int logical;
            const char* picture;  // the picture of twice the size
        };
        for (const Case& c :
             {Case{16, ":/zorvik/art/zorvik-32.png"}, Case{32, ":/zorvik/art/zorvik-64.png"}}) {
            // A 16 x 16 icon at ratio 2 needs 32 x 32 physical pixels, so the 32-pixel picture
            // fits without scaling.
            const QPixmap shown = programIcon().pixmap(QSize(c.logical, c.logical), 2.0);
            QCOMPARE(shown.devicePixelRatio(), 2.0);
            QCOMPARE(shown.size(), QSize(2 * c.logical, 2 * c.logical));
            // Both sides are brought to the same format before comparing; premultiplied, fully
            // transparent pixels are equal whatever colour they held.
            const QImage expected = QImage(QString::fromLatin1(c.picture))
                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QVERIFY(!expected.isNull());
            const QImage got = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(got.size(), expected.size());
            // Differences are counted and compared once, so a failure reports how many pixels are
            // wrong.
            int differing = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x)
                    if (got.pixel(x, y) != expected.pixel(x, y)) ++differing;
            QCOMPARE(differing, 0);
        }
    }

    void theSplashIsDrawnPixelForPixel() {
        const QPixmap picture = splashPicture();
        QVERIFY(!picture.isNull());
        QWidget owner;
        SplashWindow::showSplash(&owner);
        SplashWindow* splash = SplashWindow::current();
        QVERIFY(splash != nullptr);
        QCOMPARE(splash->size(), picture.size());  // logical pixels: the picture's size
        // grab() returns physical pixels, twice the logical size in both directions.
        const QImage shot = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), 2 * picture.size());
        const QImage source = picture.toImage().convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb p = source.pixel(x, y);
                // Source pixel (3, 5) has to fill the block from (6, 10) to (7, 11). Smoothing
                // would mix neighbouring colours and raise the count.
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        if (shot.pixel(2 * x + dx, 2 * y + dy) != p) ++differing;
            }
        QCOMPARE(differing, 0);
        // Removed here, before its owner goes out of scope, instead of waiting until its time is
        // up.
        delete splash;
    }
};

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is being set up, so it must be set
    // first. That is why the file has its own main() instead of QTEST_MAIN.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    SharpPicturesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "sharp_pictures_test.moc"
