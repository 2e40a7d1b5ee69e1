// zorvik-launcher: what the desktop entry starts. It makes the user's database folder ready
// (see launcher_folder.h), asks for a database in a small window when there is none, and
// then replaces itself with zorvik, started in that folder.
//
// For scripted use: ZORVIK_LAUNCHER_DEMO_RECORDS=N builds a demo database of N companies
// without a window when none is found; ZORVIK_SHARED_DATABASE names the shared database.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/launcher_demo_build.h"
#include "launcher/launcher_folder.h"
#include "launcher/launcher_window.h"

// The window icon sits in the launcher library's resources (outside any namespace).
static void initLauncherArt() { Q_INIT_RESOURCE(launcher_art); }

namespace {

QIcon launcherIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/launcher/art/zorvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The message goes to stderr, and into a message box when there is a display to show it on
// (the desktop entry has no terminal).
int reportFailure(int argc, char** argv, const QString& message) {
    std::fprintf(stderr, "zorvik-launcher: %s\n", message.toLocal8Bit().constData());
    const bool display = (!qEnvironmentVariableIsEmpty("DISPLAY") ||
                          !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) &&
                         qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("offscreen");
    if (!display) return 1;
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QMessageBox::warning(nullptr, QStringLiteral("Zorvik"), message);
    return 1;
}

// Builds the demo database without a window; progress goes to stderr.
int buildWithoutWindow(int argc, char** argv, const zorvik::LauncherPaths& paths, int records) {
    QCoreApplication app(argc, argv);
    zorvik::DemoDatabaseBuild build(paths.buildToolPath, paths.userFolder);
    bool ok = false;
    QString message;
    QObject::connect(&build, &zorvik::DemoDatabaseBuild::progress, [](int percent) {
        std::fprintf(stderr, "\rzorvik-launcher: building the demo database %3d%%", percent);
        std::fflush(stderr);
    });
    QObject::connect(&build, &zorvik::DemoDatabaseBuild::finished,
                     [&](bool done, const QString& why) {
                         ok = done;
                         message = why;
                         std::fputc('\n', stderr);
                         QCoreApplication::quit();
                     });
    if (build.start(records)) QCoreApplication::exec();
    if (!ok) {
        std::fprintf(stderr, "zorvik-launcher: %s\n", message.toLocal8Bit().constData());
        return -1;
    }
    return 0;
}

// Replaces this process with zorvik, working directory the user folder. Returns only on
// failure.
int startProgram(int argc, char** argv, const zorvik::LauncherPaths& paths) {
    const QByteArray folder = QFile::encodeName(paths.userFolder);
    const QByteArray program = QFile::encodeName(paths.programPath);
    if (chdir(folder.constData()) != 0)
        return reportFailure(
            argc, argv,
            QStringLiteral("无法进入数据库文件夹 %1：%2")
                .arg(paths.userFolder, QString::fromLocal8Bit(std::strerror(errno))));
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.constData()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.constData(), args.data());
    return reportFailure(argc, argv,
                         QStringLiteral("无法启动 %1：%2")
                             .arg(paths.programPath, QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

int main(int argc, char** argv) {
    // The launcher links no core: its own answer to --version, as the other programs give it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zorvik-launcher %s\n", ZORVIK_VERSION);
        return 0;
    }
    initLauncherArt();
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const zorvik::LauncherPaths paths = zorvik::launcherPathsFromEnvironment(
        QFileInfo(self.isEmpty() ? QString::fromLocal8Bit(argv[0]) : self).absolutePath());
    QString message;
    zorvik::FolderState state = zorvik::prepareUserFolder(paths, &message);
    if (state == zorvik::FolderState::failed) return reportFailure(argc, argv, message);

    if (state == zorvik::FolderState::needsDatabase) {
        bool scripted = false;
        const int records = qEnvironmentVariableIntValue("ZORVIK_LAUNCHER_DEMO_RECORDS", &scripted);
        if (scripted && records > 0) {
            if (buildWithoutWindow(argc, argv, paths, records) != 0) return 1;
        } else {
            QApplication app(argc, argv);
            QApplication::setApplicationName(QStringLiteral("Zorvik"));
            QApplication::setWindowIcon(launcherIcon());
            zorvik::FirstStartWindow window(paths);
            if (window.exec() != QDialog::Accepted) return 0;
        }
        state = zorvik::prepareUserFolder(paths, &message);
        if (state != zorvik::FolderState::ready)
            return reportFailure(argc, argv,
                                 message.isEmpty() ? QStringLiteral("数据库不完整。") : message);
    }
    return startProgram(argc, argv, paths);
}
