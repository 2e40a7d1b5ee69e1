#pragma once
// Working with a modal dialog from a test: the dialog's own event loop runs inside the call
// that opens it, so what the test does with it is queued before that call.
#include <QTest>
#include <QWidget>
#include <functional>

namespace zorvik::testing {

// Calls `open`; once a modal widget is active inside it, hands that widget to `inspect`
// (once). True when `inspect` took it (returned true). The timer that looks for it is gone
// when this returns, so it never fires after a dialog that did not open.
bool whileModalWidget(const std::function<void()>& open,
                      const std::function<bool(QWidget&)>& inspect);

// Runs `inspect` on the modal `Dialog` that `open` starts, then closes it with its close
// button (Dialog::closeButton()). False when no such dialog opened.
template <typename Dialog, typename Open, typename Inspect>
bool whileModal(Open open, Inspect inspect) {
    return whileModalWidget(open, [&](QWidget& widget) {
        auto* dialog = qobject_cast<Dialog*>(&widget);
        if (dialog == nullptr) return false;
        inspect(*dialog);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        return true;
    });
}

}  // namespace zorvik::testing
