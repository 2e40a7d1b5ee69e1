// The program's start-up as a whole, each run in a child process of this test program:
// a missing catalogue ends with the start-up message and code 107, an extra file in the
// data folder with the database message and code 101, and a normal start runs until the
// window closes; the exit status is 0 every time.
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/shell/application.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"

using namespace zorvik;

namespace {

// Prints every message as one line of hex bytes (the exact GBK text) on stdout.
class PrintingSink : public platform::MessageSink {
  public:
    // Hex keeps a message on one line even when its text holds line breaks, and gets the GBK bytes
    // through the pipe unchanged. The bytes are read as unsigned so that those above 0x7f give two
    // digits.
    void showMessage(const std::string& gbk) override {
        std::string line = "MESSAGE ";
        for (unsigned char c : gbk) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", c);
            line += b;
        }
        std::printf("%s\n", line.c_str());
        // Output to a pipe is held in a buffer, so it is pushed out at once in case the process
        // ends early.
        std::fflush(stdout);
    }
    // Questions are answered with no, since nobody sits in front of the child.
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    void setWaitCursor(bool) override {}
};

// Expects the folder in argv[2]. The folder is entered before anything else, because the start-up
// finds its files through the working directory. Status 3 tells a bad folder from the 0 that the
// tests expect.
int childMain(int argc, char** argv) {
    if (chdir(argv[2]) != 0) return 3;
    testing::keepAdvertisementsLocal();
    QApplication app(argc, argv);
    // Close the window soon after it appears; a failed start never gets here.
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
    });
    PrintingSink sink;
    const int status = runApplication(argc, argv, &sink);
    // Reached only when runApplication returns. In the failed starts the parent expects the
    // MESSAGE line alone, so those runs end inside runApplication.
    std::printf("RETURNED %d\n", status);
    std::fflush(stdout);
    return status;
}

// The starting values describe a failed run, so a child that had to be killed fails the checks
// without further marking.
struct ChildRun {
    int exitCode = -1;
    bool crashed = true;
    QStringList lines;
};

// Starts this same executable again with --child, so that a start-up that ends its process does
// not end the tests too.
ChildRun runChild(const std::string& folder) {
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments({QStringLiteral("--child"), QString::fromStdString(folder)});
    p.start();
    ChildRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    // The output is plain ASCII, so Latin-1 loses nothing. Skipping empty parts drops the piece
    // after the last line break. Any other line on standard output would make the comparisons
    // fail.
    r.lines = QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return r;
}

// Must build the same text as PrintingSink: lower-case hex, two digits a byte, so a line break is
// "0a".
QString messageLine(const std::string& gbk) {
    QString s = QStringLiteral("MESSAGE ");
    for (unsigned char c : gbk) s += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0'));
    return s;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::keepAdvertisementsLocal(); }

    void missingCatalogueEndsWithTheStartupMessage107() {
        testing::ShellFixture fixture(40);
        // The path is relative, so the fixture has to exist first. The child is given the same
        // folder by name.
        std::filesystem::remove("config/cat.dat");
        const ChildRun r = runChild(fixture.folder());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines, QStringList{messageLine(
                              platform::toGbk("程序初始化失败，请联系客服。\n\n错误号: 107 "))});
    }

    void extraDataFileEndsWithTheDatabaseMessage101() {
        testing::ShellFixture fixture(40);
        // The file's mere presence is what counts in this test; its 100 bytes are filler.
        testing::writePlainFile("data/extra.dat", std::string(100, 'x'));
        const ChildRun r = runChild(fixture.folder());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines, QStringList{messageLine(
                              platform::toGbk("数据库已被破坏，请联系客服。\n\n错误号: 101 "))});
    }

    void normalStartRunsUntilTheWindowCloses() {
        testing::ShellFixture fixture(40);
        const ChildRun r = runChild(fixture.folder());
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines, QStringList{QStringLiteral("RETURNED 0")});
    }

    void onlyTheEmbeddingAndAutomationSwitchesTurnTheSplashOff() {
        struct Case {
            std::vector<const char*> args;
            bool splash;
        };
        // A switch needs "/" or "-" in front and may be in upper or lower case. Without the mark
        // the word is an ordinary argument, and other arguments leave the splash on.
        const Case cases[] = {
            {{"zorvik"}, true},
            {{"zorvik", "somefile.txt", "-x"}, true},
            {{"zorvik", "/Embedding"}, false},
            {{"zorvik", "-embedding"}, false},
            {{"zorvik", "/AUTOMATION"}, false},
            {{"zorvik", "Embedding"}, true},
        };
        for (const Case& c : cases) {
            std::vector<char*> argv;
            for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
            // Ends the list with a null pointer as main() receives it; it is not part of the count
            // passed below.
            argv.push_back(nullptr);
            QCOMPARE(splashEnabledByCommandLine(static_cast<int>(c.args.size()), argv.data()),
                     c.splash);
        }
    }
};

int main(int argc, char** argv) {
    // Decided before the application object is made, because childMain creates its own and a
    // process may hold only one. Checking for three arguments makes argv[2] valid there.
    if (argc >= 3 && std::string(argv[1]) == "--child") return childMain(argc, argv);
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
