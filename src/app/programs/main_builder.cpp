// zorvik-builder: the maker's database builder page in a window of its own. The main
// program builds the same page but never shows it. Its jobs write under the working
// folder (config/, split/): the folder given on the command line or one the user picks,
// never the home folder itself.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <chrono>
#include <string>
#include <thread>

#include "ads/ad_image.h"
#include "app/builder/builder_folder.h"
#include "app/builder/builder_page.h"
#include "app/qt/gui_thread_messages.h"
#include "app/qt/qt_platform.h"
#include "app/qt/qt_text.h"
#include "platform/paths.h"
#include "platform/version.h"

int main(int argc, char** argv) {
    if (zorvik::platform::answeredVersion("zorvik-builder", argc, argv)) return 0;
    QApplication app(argc, argv);
    zorvik::QtMessageSink boxes;
    zorvik::GuiThreadMessages messages(boxes);

    const QString folder = zorvik::chooseBuilderFolder(
        argc > 1 ? QFile::decodeName(argv[1]) : QString(), QDir::homePath(),
        [] {
            return QFileDialog::getExistingDirectory(nullptr, zorvik::qtLiteral("选择一个目录"),
                                                     QDir::homePath(), QFileDialog::ShowDirsOnly);
        },
        [](const QString& why) {
            QMessageBox::warning(nullptr, QStringLiteral("zorvik-builder"), why);
        });
    const std::string databaseFolder =
        QFile::encodeName(QFileInfo(folder).absoluteFilePath()).toStdString();
    if (folder.isEmpty() ||
        !zorvik::platform::setCurrentDirectory(QFile::encodeName(folder).toStdString()))
        return 0;

    zorvik::CurrentAdImage adImage;  // the builder shows no advertisement line
    zorvik::BuilderPage page(databaseFolder, adImage, messages);
    page.setWindowTitle(QStringLiteral("zorvik-builder - ") + folder);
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
    return 0;
}
