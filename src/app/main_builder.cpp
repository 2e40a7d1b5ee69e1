// zorvik-builder: the maker's database builder page in a window of its own. The main
// program builds the same page but never shows it.
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/builder_page.h"
#include "app/qt_platform.h"
#include "platform/ui_port.h"

namespace {

// The builder's threaded jobs report their end with a message box from their own thread.
// This sink carries such calls to the GUI thread and waits for them there; once the
// program is closing, messages from job threads are dropped so that nothing waits on a
// GUI thread that no longer serves events.
class GuiThreadMessages : public zorvik::platform::MessageSink {
public:
    explicit GuiThreadMessages(zorvik::platform::MessageSink& gui) : gui_(gui) {}

    void showMessage(const std::string& gbkText) override {
        if (onGuiThread()) return gui_.showMessage(gbkText);
        QMetaObject::invokeMethod(
            qApp,
            [this, gbkText] {
                if (!closing_.load()) gui_.showMessage(gbkText);
            },
            closing_.load() ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
    }
    bool askYesNo(const std::string& gbkText, const std::string& gbkCaption) override {
        if (onGuiThread()) return gui_.askYesNo(gbkText, gbkCaption);
        bool yes = false;
        if (!closing_.load()) {
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    if (!closing_.load()) yes = gui_.askYesNo(gbkText, gbkCaption);
                },
                Qt::BlockingQueuedConnection);
        }
        return yes;
    }
    void setWaitCursor(bool on) override {
        if (onGuiThread()) gui_.setWaitCursor(on);
    }
    void close() { closing_.store(true); }

private:
    static bool onGuiThread() { return QThread::currentThread() == qApp->thread(); }

    zorvik::platform::MessageSink& gui_;
    std::atomic<bool> closing_{false};
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zorvik::installQtPlatform();
    GuiThreadMessages messages(zorvik::platform::messages());
    zorvik::platform::setMessageSink(&messages);

    zorvik::BuilderPage page;
    page.setWindowTitle(QStringLiteral("zorvik-builder"));
    page.show();
    app.exec();

    // Let running jobs finish (a job stopped half-way would leave its files half made);
    // their closing messages are dropped.
    messages.close();
    page.hide();
    while (zorvik::builderJobsRunning()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    zorvik::waitForBuilderJobs();
    zorvik::platform::setMessageSink(nullptr);
    return 0;
}
