// zorvik-screenshots DATABASE_FOLDER OUTPUT_FOLDER
// Starts the main window on the database folder (on the offscreen platform unless another
// is asked for), makes every shot of shots.cpp and saves it as a PNG in OUTPUT_FOLDER.
// Message boxes are recorded, not shown; no advertisement download is started; the
// program's clock stands still; the user data starts empty. So two runs give the same pixels.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ads/ad_rotation.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_platform.h"
#include "app/shell/main_window.h"
#include "app/shell/program_icon.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "shots.h"
#include "startup/workspace.h"

namespace {
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zorvik-screenshots DATABASE_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(output);
    // The shots run in a folder of their own: the database's config/ and data/ linked, and
    // an empty user/, so every run starts from the same user data (whatever the database
    // folder's user/ holds) and leaves that folder as it was.
    const QString database = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir work;
    bool ready = work.isValid() && QDir(work.path()).mkdir(QStringLiteral("user"));
    for (const char* part : {"config", "data"})
        ready = ready && QFile::link(database + QLatin1Char('/') + QLatin1String(part),
                                     work.path() + QLatin1Char('/') + QLatin1String(part));
    if (!ready || !QDir(database + QStringLiteral("/config")).exists() ||
        !zorvik::platform::setCurrentDirectory(QFile::encodeName(work.path()).toStdString())) {
        std::fprintf(stderr, "zorvik-screenshots: cannot use the database folder %s\n", argv[1]);
        return 1;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvik"));
    QApplication::setFont(zorvik::dialogFont());
    QApplication::setWindowIcon(zorvik::programIcon());
    zorvik::freezeClock();

    // Messages are recorded (a shot never waits on a box); the labels are the window's.
    zorvik::platform::RecordingMessageSink messages;
    zorvik::QtWindowFields fields;
    zorvik::QtUrlOpener urls;
    int status = 0;
    {
        zorvik::Workspace workspace = zorvik::makeStartWorkspace();
        workspace.adverts().setDownloadLauncher([] {});  // the built-in advertisements only
        zorvik::MainWindow window(workspace, messages, fields, urls);
        if (window.initialise(false) != 0) {
            for (const std::string& m : messages.messages())
                std::fprintf(stderr, "zorvik-screenshots: %s\n",
                             zorvik::platform::fromGbk(m).c_str());
            return 1;
        }
        window.show();
        settle(1500);  // the first advertisement comes a second after start
        for (const zorvik::Shot& shot : zorvik::shotList()) {
            messages.clear();
            QWidget* target = shot.prepare(window);
            settle(200);
            for (const std::string& m : messages.messages())
                std::fprintf(stderr, "%s: message \"%s\"\n", qPrintable(shot.file),
                             zorvik::platform::fromGbk(m).c_str());
            if (target == nullptr) {
                std::fprintf(stderr, "%s: skipped\n", qPrintable(shot.file));
                continue;
            }
            const QString path = output + QLatin1Char('/') + shot.file;
            if (!target->grab().save(path)) {
                std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
                status = 1;
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
        workspace.adverts().stop();
    }
    return status;
}
