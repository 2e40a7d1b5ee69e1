#include "app/shell/application.h"

#include <strings.h>

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/grid/result_grid.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_platform.h"
#include "app/shell/main_window.h"
#include "app/shell/program_icon.h"
#include "app/shell/single_instance.h"
#include "app/shell/splash_window.h"
#include "startup/workspace.h"

namespace zorvik {

bool splashEnabledByCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr || (a[0] != '/' && a[0] != '-')) continue;
        if (strcasecmp(a + 1, "Embedding") == 0 || strcasecmp(a + 1, "Automation") == 0)
            return false;
    }
    return true;
}

namespace {
[[noreturn]] void endProcessNow() {
    std::fflush(nullptr);
    std::_Exit(0);
}

// For the start-up benchmark: prints "first page painted" once, after the first paint of
// the grid's page has been handed to the window system (the print waits for the event
// loop, which runs after the paint and its flush).
class FirstPaintReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, this, [] {
                std::printf("first page painted\n");
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool reported_ = false;
};
}  // namespace

int runApplication(int argc, char** argv, platform::MessageSink* messages) {
    const bool splash = splashEnabledByCommandLine(argc, argv);
    std::unique_ptr<QApplication> ownApp;
    static int qtArgc = 1;
    static char* qtArgv[] = {const_cast<char*>("zorvik"), nullptr};
    if (QApplication::instance() == nullptr) {
        if (argc > 0 && argv != nullptr) qtArgv[0] = argv[0];
        ownApp = std::make_unique<QApplication>(qtArgc, qtArgv);
    }
    // No display name: the window system would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("Zorvik"));
    QApplication::setFont(dialogFont());
    // Qt's own buttons (OK, Yes, No) in Chinese, like the rest of the window, when the
    // translations are installed.
    static QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QApplication::setWindowIcon(programIcon());
    // The window's ports: made before the workspace, whose stores and threads write to them
    // until they end, and the window that attaches itself to the fields.
    QtMessageSink boxes;
    QtWindowFields fields;
    QtUrlOpener urls;
    platform::MessageSink& shown = messages != nullptr ? *messages : boxes;
    // A second start on the same database folder brings the first one to the front.
    Workspace workspace = makeStartWorkspace();
    if (!claimDatabaseFolder(workspace.folder(), shown)) endProcessNow();

    int status = 0;
    {
        MainWindow window(workspace, shown, fields, urls);
        if (window.initialise(splash) != 0) endProcessNow();
        window.addCloseHook([] { QCoreApplication::quit(); });
        if (qEnvironmentVariableIsSet("ZORVIK_REPORT_FIRST_PAINT"))
            window.resultGrid()->viewport()->installEventFilter(new FirstPaintReporter(&window));
        window.show();
        SplashWindow::raiseAboveOwner();
        // For scripted checks: ZORVIK_QUIT_AFTER_START_MS=n prints "main window: N records"
        // (the database total) n ms after the window is shown, then closes the window.
        bool timed = false;
        const int quitAfter = qEnvironmentVariableIntValue("ZORVIK_QUIT_AFTER_START_MS", &timed);
        if (timed && quitAfter >= 0)
            QTimer::singleShot(quitAfter, &window, [&window] {
                std::printf("main window: %d records\n", window.values().databaseTotal);
                std::fflush(stdout);
                window.close();
            });
        QApplication::exec();
        status = 0;
    }
    return status;
}

}  // namespace zorvik
