#pragma once
// The splash window: a borderless picture centred on the screen, owned by the main
// window, shown during start-up and gone at the first pass of the event loop that comes
// 2750 ms after it appeared. Keys and clicks do not close it. GUI thread only.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace zorvik {

class SplashWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows the splash unless one exists already or the picture cannot be loaded.
    static void showSplash(QWidget* owner);
    // The splash on screen, or null.
    static SplashWindow* current();
    // Keeps the splash above its owner once the owner is shown (an owned window stays
    // above its owner, also where no window manager does that).
    static void raiseAboveOwner();

    ~SplashWindow() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    SplashWindow(QWidget* owner, const QPixmap& picture);
    void expire();

    QPixmap picture_;
    QPointer<QWidget> owner_;
};

}  // namespace zorvik
