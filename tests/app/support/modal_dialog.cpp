/*
 * Queues a zero-delay, single-shot timer before calling `open`, so `inspect` runs inside the
 * dialog's nested event loop; with no modal widget active, the result stays false.
 */
#include "support/modal_dialog.h"

#include <QApplication>
#include <QTimer>

namespace zorvik::testing {

bool whileModalWidget(const std::function<void()>& open,
                      const std::function<bool(QWidget&)>& inspect) {
    bool seen = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) seen = inspect(*modal);
    });
    timer.start(0);
    open();
    return seen;
}

}  // namespace zorvik::testing
