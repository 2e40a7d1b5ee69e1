// The launcher: the user's database folder with links to a shared database, and the
// first-start window that builds the demo database (with the real zorvik-build) or links
// a chosen folder. ZORVIK_LAUNCHER_SAMPLE=path.png saves a picture of the first-start window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "launcher/launcher_demo_build.h"
#include "launcher/launcher_folder.h"
#include "launcher/launcher_window.h"

// Runs the launcher's folder preparation and its first-start window on real folders and checks
// what is left on disk. initTestCase has the build tool make one 300-record database, which later
// tests use as the link target and compare against, so it must stay unchanged. A test that needs a
// user folder takes a new path from freshPaths, so no test depends on the folder another one left.
// Window tests click the buttons, let the event loop run until a dialog signal or a re-enabled
// button shows the end of the work, and then look at the folders.
static void initLauncherArt() { Q_INIT_RESOURCE(launcher_art); }

using zorvik::FolderState;
using zorvik::LauncherPaths;

namespace {

// symLinkTarget gives the absolute path, also when the target is gone, and an empty string for
// anything that is not a link. Expected values must therefore be absolute paths too.
QString linkTarget(const QString& path) { return QFileInfo(path).symLinkTarget(); }

// Looks at the entry itself and not at what it points to, so a dangling link still counts as a
// link.
bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }

// The folder must exist already, since opening a file creates none. An existing file is replaced.
// The file is closed on return, which matters for the script that one test writes and then runs.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every entry below `folder` with its size and time, to show a tree was not written.
QStringList treeListing(const QString& folder) {
    QStringList lines;
    // Without FollowSymlinks a linked folder is listed but not entered, so the listing of a user
    // folder does not run on into the shared database. The System filter brings in dangling links,
    // which would otherwise be left out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two listings of the same tree are comparable only once
    // sorted.
    lines.sort();
    return lines;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and none of
// the others if that one fails. A slot whose name ends in _data supplies the rows for the slot
// with the rest of the name, which then runs once for each row.
class LauncherTest : public QObject {
    Q_OBJECT

  private:
    // Holds everything the tests create and is deleted with its contents when the test object
    // goes.
    QTemporaryDir root_;
    QString shared_;  // a complete database made once by zorvik-build
    int caseNo_ = 0;

    // A fresh user folder (not yet created) with the shared database and the real tool.
    LauncherPaths freshPaths(const QString& shared) {
        LauncherPaths p;
        // The number is raised before use, so the first folder is below home1, and each row of a
        // data-driven test gets its own. None of the levels below root_ exist yet, so code given
        // these paths has to create the parents as well.
        p.userFolder = root_.filePath(QStringLiteral("home%1/.local/share/zorvik").arg(++caseNo_));
        p.sharedDatabase = shared;
        p.programPath = QStringLiteral("/nonexistent/zorvik");
        p.buildToolPath = QStringLiteral(ZORVIK_BUILD_TOOL);
        return p;
    }

    // Returns the folder, or an empty string if the tool could not start, ran over 60 seconds or
    // ended with a non-zero code. Callers must check for the empty string, as nothing is reported
    // from here.
    QString buildDatabase(const QString& folder, int records) {
        QProcess tool;
        tool.start(QStringLiteral(ZORVIK_BUILD_TOOL),
                   {QStringLiteral("demo"), QStringLiteral("--records"), QString::number(records),
                    QStringLiteral("--quiet"), folder});
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return {};
        return folder;
    }

  private slots:
    void initTestCase() {
        // The resources have to be registered before the ":/launcher/art" paths below can be
        // found. Q_INIT_RESOURCE may not be used inside a namespace, so its wrapper stands at
        // global scope.
        initLauncherArt();
        QIcon icon;
        for (int size : {16, 32, 48, 64})
            icon.addFile(QStringLiteral(":/launcher/art/zorvik-%1.png").arg(size),
                         QSize(size, size));
        QApplication::setWindowIcon(icon);
        QVERIFY(root_.isValid());
        shared_ = buildDatabase(root_.filePath(QStringLiteral("shared")), 300);
        QVERIFY2(!shared_.isEmpty(), "zorvik-build demo failed");
        QVERIFY(zorvik::isCompleteDatabase(shared_));
    }

    void lastPercentIsReadFromProgressLines_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("percent");
        // The rows fix the rules of the parser: the last percentage wins ("5%" then "17%" gives
        // 17), a space may stand before the sign, and 100 is still valid. Counters without a
        // percent sign, such as "1/2", and values above 100 give -1.
        QTest::newRow("bar") << QByteArray("\r[####....]  42% 84/200 records, 1 s") << 42;
        QTest::newRow("rewritten line") << QByteArray("\r  5% a\r 17% b") << 17;
        QTest::newRow("spaced") << QByteArray("done 64 %\n") << 64;
        QTest::newRow("full") << QByteArray("100%") << 100;
        QTest::newRow("none") << QByteArray("file 1/2, record 7, keys 3") << -1;
        QTest::newRow("out of range") << QByteArray("250%") << -1;
    }
    void lastPercentIsReadFromProgressLines() {
        QFETCH(QByteArray, output);
        QFETCH(int, percent);
        QCOMPARE(zorvik::DemoDatabaseBuild::lastPercentIn(output), percent);
    }

    void firstStartLinksTheSharedDatabaseAndWritesNothingThere() {
        const LauncherPaths p = freshPaths(shared_);
        const QStringList before = treeListing(shared_);
        QString message;
        QCOMPARE(zorvik::prepareUserFolder(p, &message), FolderState::ready);
        for (const char* name : {"config", "data"}) {
            const QString entry = p.userFolder + QLatin1Char('/') + QLatin1String(name);
            QVERIFY2(isLink(entry), qPrintable(entry));
            QCOMPARE(linkTarget(entry), QDir(shared_).filePath(QLatin1String(name)));
        }
        const QFileInfo user(p.userFolder + QStringLiteral("/user"));
        QVERIFY(user.isDir() && !user.isSymLink());
        // The mask picks out group read, other read and other write, and all three must be off,
        // because this folder holds the user's own data. Mode 0700 passes; 0755 fails on the two
        // read bits.
        QCOMPARE(user.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(zorvik::isCompleteDatabase(p.userFolder));
        // A second start finds the folder ready and changes nothing.
        const QStringList prepared = treeListing(QFileInfo(p.userFolder).path());
        QCOMPARE(zorvik::prepareUserFolder(p, &message), FolderState::ready);
        // The listing starts at the parent, so it includes the user folder's own modification
        // time. Removing a link and making the same one again would show up there even though the
        // entries look alike.
        QCOMPARE(treeListing(QFileInfo(p.userFolder).path()), prepared);
        QCOMPARE(treeListing(shared_), before);
    }

    void userFolderStatesBeforeTheWindow_data() {
        QTest::addColumn<QString>("setup");    // what the user folder holds beforehand
        QTest::addColumn<bool>("withShared");  // whether the shared database is there
        // Carried as an int, which Qt Test can store and compare without the enum being registered
        // as a metatype.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("config");  // "link", "folder" or "none" afterwards
        QTest::newRow("empty, no shared")
            << "empty" << false << int(FolderState::needsDatabase) << "none";
        QTest::newRow("dangling links, shared")
            << "dangling" << true << int(FolderState::ready) << "link";
        // Without a database to point to, the stale links have to be removed and not just
        // reported. A link left behind would be found as "link", since isLink also accepts
        // dangling ones.
        QTest::newRow("dangling links, no shared")
            << "dangling" << false << int(FolderState::needsDatabase) << "none";
        // A real config folder may hold the user's files, so it is not swapped for a link even
        // though a shared database is at hand. The check near the end also makes sure that no data
        // entry was added beside it.
        QTest::newRow("half a database, shared")
            << "partial" << true << int(FolderState::needsDatabase) << "folder";
        QTest::newRow("own database, shared")
            << "own" << true << int(FolderState::ready) << "folder";
        QTest::newRow("folder is a file") << "file" << true << int(FolderState::failed) << "none";
    }
    void userFolderStatesBeforeTheWindow() {
        QFETCH(QString, setup);
        QFETCH(bool, withShared);
        QFETCH(int, state);
        QFETCH(QString, config);
        LauncherPaths p =
            freshPaths(withShared ? shared_ : root_.filePath(QStringLiteral("no-such-database")));
        const QString parent = QFileInfo(p.userFolder).path();
        // Only the parent is made here: the "file" case needs the user folder's own path free for
        // a plain file, and the "empty" case needs it absent.
        QVERIFY(QDir().mkpath(parent));
        if (setup == QLatin1String("dangling")) {
            QVERIFY(QDir().mkpath(p.userFolder));
            QVERIFY(QFile::link(root_.filePath(QStringLiteral("gone/config")),
                                p.userFolder + QStringLiteral("/config")));
            QVERIFY(QFile::link(root_.filePath(QStringLiteral("gone/data")),
                                p.userFolder + QStringLiteral("/data")));
        } else if (setup == QLatin1String("partial")) {
            QVERIFY(QDir().mkpath(p.userFolder + QStringLiteral("/config")));
            QVERIFY(writeFile(p.userFolder + QStringLiteral("/config/10200.dcp"), "x"));
        } else if (setup == QLatin1String("own")) {
            QVERIFY(!buildDatabase(p.userFolder, 100).isEmpty());
            // Written after the build, so that the marker replaces whatever the tool put there. It
            // also needs the tool to have made the user folder, because writeFile creates none.
            QVERIFY(writeFile(p.userFolder + QStringLiteral("/user/user.dat"), "mine"));
        } else if (setup == QLatin1String("file")) {
            QVERIFY(writeFile(p.userFolder, "not a folder"));
        }
        QString message;
        QCOMPARE(int(zorvik::prepareUserFolder(p, &message)), state);
        if (state == int(FolderState::failed)) QVERIFY(!message.isEmpty());
        const QString entry = p.userFolder + QStringLiteral("/config");
        // The link test has to come first, because isDir follows links and would call a link to a
        // real config folder a "folder".
        const QString found = isLink(entry)              ? QStringLiteral("link")
                              : QFileInfo(entry).isDir() ? QStringLiteral("folder")
                                                         : QStringLiteral("none");
        QCOMPARE(found, config);
        if (found == QLatin1String("link"))
            QCOMPARE(linkTarget(entry), QDir(shared_).filePath(QStringLiteral("config")));
        if (setup == QLatin1String("partial"))
            QVERIFY(!QFileInfo::exists(p.userFolder + QStringLiteral("/data")));
        if (setup == QLatin1String("own")) {
            QFile own(p.userFolder + QStringLiteral("/user/user.dat"));
            QVERIFY(own.open(QIODevice::ReadOnly));
            QCOMPARE(own.readAll(), QByteArray("mine"));
        }
    }

    void choosingAFolderLinksOnlyACompleteDatabase() {
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        QString message;
        QCOMPARE(zorvik::prepareUserFolder(p, &message), FolderState::needsDatabase);
        const QString incomplete = root_.filePath(QStringLiteral("incomplete"));
        // Both folders exist but are empty, so the right names alone must not pass for a complete
        // database.
        QVERIFY(QDir().mkpath(incomplete + QStringLiteral("/config")));
        QVERIFY(QDir().mkpath(incomplete + QStringLiteral("/data")));

        zorvik::FirstStartWindow window(p);
        // One answer for each of the three clicks, taken in order; the empty string is what a
        // cancelled dialog returns. A further click would call takeFirst on an empty list.
        QStringList answers{incomplete, QString(), shared_};
        window.setFolderChooser([&](QWidget*) { return answers.takeFirst(); });
        QSignalSpy accepted(&window, &QDialog::accepted);
        window.show();

        QTest::mouseClick(window.chooseButton(), Qt::LeftButton);  // not a database
        // Can be checked without waiting, as the click handler and the chooser run inside
        // mouseClick.
        QCOMPARE(accepted.count(), 0);
        QVERIFY(window.statusLabel()->text().contains(incomplete));
        QVERIFY(!QFileInfo::exists(p.userFolder + QStringLiteral("/config")));
        QTest::mouseClick(window.chooseButton(), Qt::LeftButton);  // dialog cancelled
        QCOMPARE(accepted.count(), 0);
        QTest::mouseClick(window.chooseButton(), Qt::LeftButton);  // the shared database
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(linkTarget(p.userFolder + QStringLiteral("/data")),
                 QDir(shared_).filePath(QStringLiteral("data")));
        // The shared path in p still leads nowhere, so ready can only come from the links that the
        // window made.
        QCOMPARE(zorvik::prepareUserFolder(p, &message), FolderState::ready);

        // Choosing another database later replaces the links.
        const QString other = buildDatabase(root_.filePath(QStringLiteral("other")), 100);
        QVERIFY(!other.isEmpty());
        QCOMPARE(zorvik::linkDatabaseIntoUserFolder(p.userFolder, other, &message), 0);
        QCOMPARE(linkTarget(p.userFolder + QStringLiteral("/config")),
                 QDir(other).filePath(QStringLiteral("config")));
    }

    void buildingTheDemoDatabaseFillsTheUserFolder() {
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        zorvik::FirstStartWindow window(p);
        QSignalSpy accepted(&window, &QDialog::accepted);
        QList<int> progress;
        // valueChanged fires only when the value differs from the last one, so the list holds the
        // steps of the bar without repeats.
        connect(window.progressBar(), &QProgressBar::valueChanged, this,
                [&](int v) { progress << v; });
        window.show();
        window.recordsBox()->setValue(1000);
        QTest::mouseClick(window.buildButton(), Qt::LeftButton);
        // Checked before the event loop runs again: the button has to be off from the click
        // itself, or a second click could start another build into the same folder.
        QVERIFY(!window.buildButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 60000);
        QCOMPARE(window.progressBar()->value(), 100);
        // The bar may jump ahead but must not fall back, for example when the tool's output
        // arrives in pieces.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(zorvik::isCompleteDatabase(p.userFolder));
        QVERIFY(!isLink(p.userFolder + QStringLiteral("/data")));
        QVERIFY(QFileInfo(p.userFolder + QStringLiteral("/user")).isDir());
        QVERIFY(!QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder)));
        // 1000 records of 6176 bytes were written below data/.
        qint64 bytes = 0;
        // Subfolders are not entered, but every file directly in data/ is added up. The sum must
        // be exactly 1000 * 6176 = 6,176,000 bytes, so one missing record or one extra non-empty
        // file there fails the test.
        for (const QFileInfo& f :
             QDir(p.userFolder + QStringLiteral("/data")).entryInfoList(QDir::Files))
            bytes += f.size();
        QCOMPARE(bytes, qint64(1000) * 6176);
    }

    void aFailedBuildLeavesNothingAndTheWindowOpen() {
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        // Starts normally, prints nothing and exits with 1, which is the case of a tool that runs
        // but fails.
        p.buildToolPath = QStringLiteral("/bin/false");
        zorvik::FirstStartWindow window(p);
        QSignalSpy accepted(&window, &QDialog::accepted);
        QSignalSpy rejected(&window, &QDialog::rejected);
        window.show();
        QTest::mouseClick(window.buildButton(), Qt::LeftButton);
        // A failed build sends no dialog signal, so the button coming back on is the sign that the
        // failure has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(window.buildButton()->isEnabled(), 20000);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(rejected.count(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(window.statusLabel()->text().contains(QStringLiteral("失败")));
        QVERIFY(!QFileInfo::exists(p.userFolder + QStringLiteral("/config")));
        QVERIFY(!QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder)));

        // A program that cannot be started is a separate path: QProcess reports an error and never
        // sends finished, so a window waiting for finished alone would keep its button off.
        p.buildToolPath = root_.filePath(QStringLiteral("no-such-tool"));
        zorvik::FirstStartWindow missing(p);
        missing.show();
        QTest::mouseClick(missing.buildButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(missing.buildButton()->isEnabled(), 20000);
        QVERIFY(missing.statusLabel()->text().contains(QStringLiteral("no-such-tool")));
    }

    // The third offer: a CSV file imported with the real tool; a refused file leaves nothing
    // and names its line.
    void importingACsvFileFillsTheUserFolder() {
        const QString csv = root_.filePath(QStringLiteral("companies.csv"));
        QByteArray text = "公司名称,姓名,公司地址\n";
        for (int i = 0; i < 250; ++i)
            text += "公司" + QByteArray::number(i) + ",张三,广东省深圳市\n";
        QVERIFY(writeFile(csv, text));
        const QString bad = root_.filePath(QStringLiteral("bad.csv"));
        // The quote opens on the third line and the file ends inside it. The message must give the
        // line where the record starts, which is the one the user has to mend.
        QVERIFY(writeFile(bad, "companyName\nok\n\"never closed\n"));

        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        zorvik::FirstStartWindow window(p);
        QSignalSpy accepted(&window, &QDialog::accepted);
        window.show();
        window.setCsvChooser([&](QWidget*) { return bad; });
        QTest::mouseClick(window.importButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.importButton()->isEnabled(), 20000);
        QCOMPARE(accepted.count(), 0);
        QVERIFY2(window.statusLabel()->text().contains(QStringLiteral("line 3")),
                 qPrintable(window.statusLabel()->text()));
        QVERIFY(!QFileInfo::exists(p.userFolder + QStringLiteral("/config")));
        QVERIFY(!QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder)));
        QVERIFY(
            !QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder) + QStringLiteral(".part")));

        // The same window is used again on purpose: after a refused file it must still accept a
        // good one.
        window.setCsvChooser([&](QWidget*) { return csv; });
        QTest::mouseClick(window.importButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 60000);
        QCOMPARE(window.progressBar()->value(), 100);
        QVERIFY(zorvik::isCompleteDatabase(p.userFolder));
        qint64 bytes = 0;
        for (const QFileInfo& f :
             QDir(p.userFolder + QStringLiteral("/data")).entryInfoList(QDir::Files))
            bytes += f.size();
        QCOMPARE(bytes, qint64(250) * 6176);
        QVERIFY(!QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder)));
    }

    // "导入时跳过重复的公司(&D)", off by default: ticked, the rows repeating an earlier row's
    // name or number are left out of the imported database.
    void theImportsTickBoxLeavesOutRepeatedCompanies() {
        const QString csv = root_.filePath(QStringLiteral("repeats.csv"));
        // The second row has a new name, but its number equals the first row's once "+86" and the
        // spaces are dropped. The third repeats the first name and has no number. The fourth is
        // new in both, so two of the four rows remain, 2 * 6176 = 12,352 bytes.
        QVERIFY(writeFile(csv,
                          "公司名称,移动电话1\n甲公司,13900001111\n乙公司,+86 139 0000 1111\n"
                          "甲公司,\n丙公司,13700000000\n"));
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        zorvik::FirstStartWindow window(p);
        QSignalSpy accepted(&window, &QDialog::accepted);
        window.show();
        QVERIFY(!window.skipDuplicatesBox()->isChecked());
        QCOMPARE(window.skipDuplicatesBox()->text(), QStringLiteral("导入时跳过重复的公司(&D)"));
        window.skipDuplicatesBox()->setChecked(true);
        window.setCsvChooser([&](QWidget*) { return csv; });
        QTest::mouseClick(window.importButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 60000);
        qint64 bytes = 0;
        for (const QFileInfo& f :
             QDir(p.userFolder + QStringLiteral("/data")).entryInfoList(QDir::Files))
            bytes += f.size();
        QCOMPARE(bytes, qint64(2) * 6176);  // 甲公司 and 丙公司
    }

    void quittingDuringABuildStopsItAndRemovesItsFolder() {
        // A stand-in tool that starts writing, reports 10% and then waits.
        const QString tool = root_.filePath(QStringLiteral("slow-build"));
        // The folder is made before the 10% is printed, so once the bar shows 10 the folder is
        // sure to exist. The exec puts sleep in the shell's place, so stopping the process stops
        // the sleep too and leaves no child holding the output pipe. Its 60 seconds outlast the
        // 20-second waits, so the build cannot end by itself first.
        QVERIFY(writeFile(tool, "#!/bin/sh\nmkdir -p \"$4/data\"\necho ' 10%'\nexec sleep 60\n"));
        // A newly written file is not executable. The read right is needed as well, since the
        // shell has to read the script.
        QVERIFY(
            QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        p.buildToolPath = tool;
        zorvik::FirstStartWindow window(p);
        QSignalSpy rejected(&window, &QDialog::rejected);
        window.show();
        QTest::mouseClick(window.buildButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.progressBar()->value(), 10, 20000);
        QVERIFY(QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder) + QStringLiteral("/data")));
        QTest::mouseClick(window.quitButton(), Qt::LeftButton);  // "取消": stops the build only
        // Stopping the process takes a turn of the event loop, so the folder is looked at only
        // after the button is back on. The same quit button closes the window only when no build
        // is running, which is why it is clicked twice.
        QTRY_VERIFY_WITH_TIMEOUT(window.buildButton()->isEnabled(), 20000);
        QCOMPARE(rejected.count(), 0);
        QVERIFY(!QFileInfo::exists(zorvik::demoBuildFolder(p.userFolder)));
        QTest::mouseClick(window.quitButton(), Qt::LeftButton);  // "退出"
        QCOMPARE(rejected.count(), 1);
    }

    void firstStartWindowPicture() {
        const QString sample = qEnvironmentVariable("ZORVIK_LAUNCHER_SAMPLE");
        if (sample.isEmpty())
            QSKIP("set ZORVIK_LAUNCHER_SAMPLE=path.png for a picture of the window");
        LauncherPaths p = freshPaths(root_.filePath(QStringLiteral("no-such-database")));
        // Replaces the temporary path so that the picture does not show one. The window is only
        // shown and grabbed here, and no button is clicked.
        p.userFolder =
            QDir::homePath() + QStringLiteral("/.local/share/zorvik");  // as the user sees it
        zorvik::FirstStartWindow window(p);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The image format follows from the file's suffix; an unknown suffix or a path that cannot
        // be written makes save return false and fails the test.
        QVERIFY(window.grab().save(sample));
    }
};

// Supplies a main with the QApplication that the widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LauncherTest)
#include "launcher_test.moc"
