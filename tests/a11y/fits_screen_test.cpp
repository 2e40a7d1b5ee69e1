// The main window on a real X display (run under Xvfb with the screen size and QT_FONT_DPI
// of the case): it fits the screen's work area, and every control of the window can be
// brought into view and reached, scrolling the client area where the text size makes it
// larger than the screen. At the normal text size nothing scrolls.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "app/grid/result_grid.h"
#include "app/shell/main_window.h"
#include "support/shell_fixture.h"

using namespace zorvik;

class FitsScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ShellFixture> fixture;
    MainWindow* w = nullptr;

  private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
                 "runs on a real X display");
        testing::keepAdvertisementsLocal();
        fixture = std::make_unique<testing::ShellFixture>(40);
        QCOMPARE(fixture->start(), 0);
        w = &fixture->window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { fixture.reset(); }

    void theWindowFitsTheScreen() {
        const QRect work = w->screen()->availableGeometry();
        qInfo("screen %dx%d, font DPI %s, window %dx%d, client area %dx%d", work.width(),
              work.height(), qgetenv("QT_FONT_DPI").constData(), w->frameGeometry().width(),
              w->frameGeometry().height(), w->clientArea()->minimumWidth(),
              w->clientArea()->minimumHeight());
        QVERIFY(w->frameGeometry().width() <= work.width());
        QVERIFY(w->frameGeometry().height() <= work.height());
        const bool larger =
            w->clientArea()->minimumWidth() > w->clientScroller()->viewport()->width() ||
            w->clientArea()->minimumHeight() > w->clientScroller()->viewport()->height();
        // The client area scrolls exactly when it is larger than the room it has.
        QCOMPARE(w->clientScroller()->verticalScrollBar()->isVisible() ||
                     w->clientScroller()->horizontalScrollBar()->isVisible(),
                 larger);
        if (qgetenv("QT_FONT_DPI").toInt() <= 96) QVERIFY(!larger);
    }

    void everyControlCanBeReached() {
        QList<QWidget*> controls;
        for (QAbstractButton* b : w->clientArea()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(w) && b->parentWidget() == w->clientArea()) controls.append(b);
        for (QLineEdit* e : w->clientArea()->findChildren<QLineEdit*>())
            if (e->isVisibleTo(w) && e->parentWidget() == w->clientArea()) controls.append(e);
        for (QComboBox* c : w->clientArea()->findChildren<QComboBox*>())
            if (c->isVisibleTo(w) && c->parentWidget() == w->clientArea()) controls.append(c);
        controls.append(w->resultGrid());
        controls.append(w->tabs());
        QVERIFY(controls.size() >= 12);
        QWidget* viewport = w->clientScroller()->viewport();
        for (QWidget* c : controls) {
            // Both far corners of the control can be scrolled into view, and then lie on
            // the screen (ensureWidgetVisible would aim at a text box's cursor only).
            const QRect inClient(c->mapTo(w->clientArea(), QPoint(0, 0)), c->size());
            const QString what = QStringLiteral("%1 \"%2\" at %3,%4 in the client area")
                                     .arg(c->metaObject()->className(), c->accessibleName())
                                     .arg(inClient.x())
                                     .arg(inClient.y());
            for (const QPoint corner : {inClient.topLeft(), inClient.bottomRight()}) {
                w->clientScroller()->ensureVisible(corner.x(), corner.y(), 2, 2);
                QApplication::processEvents();
                const QPoint inViewport = w->clientArea()->mapTo(viewport, corner);
                QVERIFY2(viewport->rect().contains(inViewport), qPrintable(what));
                QVERIFY2(w->screen()->geometry().contains(viewport->mapToGlobal(inViewport)),
                         qPrintable(what));
            }
        }
    }
};

QTEST_MAIN(FitsScreenTest)
#include "fits_screen_test.moc"
