// zorvik-builder: the maker's database builder page in a window of its own. The main
// program builds the same page but never shows it.
#include <QApplication>
#include <chrono>
#include <thread>

#include "app/builder_page.h"
#include "app/gui_thread_messages.h"
#include "app/qt_platform.h"
#include "platform/ui_port.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zorvik::installQtPlatform();
    zorvik::GuiThreadMessages messages(zorvik::platform::messages());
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
