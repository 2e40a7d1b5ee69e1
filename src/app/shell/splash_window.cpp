/*
 * Keeps at most one splash window alive and closes it on a timer. showSplash loads the picture,
 * builds the window and paints it at once; the constructor starts the timer that ends in expire.
 * The static functions reach the live window through one shared pointer.
 */
#include "app/shell/splash_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/shell/program_icon.h"

namespace zorvik {
namespace {
constexpr int kSplashMilliseconds = 2750;
// Becomes null by itself if the window is destroyed early, for example along with its owner.
QPointer<SplashWindow> currentSplash;
}  // namespace

SplashWindow* SplashWindow::current() { return currentSplash.data(); }

void SplashWindow::showSplash(QWidget* owner) {
    if (currentSplash) return;
    const QPixmap picture = splashPicture();
    if (picture.isNull()) return;
    auto* splash = new SplashWindow(owner, picture);
    currentSplash = splash;
    splash->show();
    splash->raise();
    splash->repaint();
    // Let the window system map and paint it before start-up goes on without the loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

SplashWindow::SplashWindow(QWidget* owner, const QPixmap& picture)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(picture),
      owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(picture_.size());
    setCursor(Qt::ArrowCursor);
    // The owner is not visible yet: centre on the screen's work area.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // For a 407 x 291 picture on a 1920 x 1040 area at (0, 0), the centre (959, 519) gives the
        // corner (756, 374).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QTimer::singleShot(kSplashMilliseconds, this, [this] { expire(); });
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::raiseAboveOwner() {
    if (currentSplash) currentSplash->raise();
}

void SplashWindow::expire() {
    // Cleared before close(), which only schedules the deletion, so current() stops returning a
    // window that is going away.
    if (currentSplash == this) currentSplash = nullptr;
    QWidget* owner = owner_.data();
    close();
    if (owner != nullptr && owner->isVisible()) owner->repaint();
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void SplashWindow::keyPressEvent(QKeyEvent* event) { event->accept(); }
void SplashWindow::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace zorvik
