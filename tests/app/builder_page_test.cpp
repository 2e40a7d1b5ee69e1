// The builder page on a small folder of two data files (2 and 3 records): its captions,
// the folder choices, and each button's job checked against the files it produces.
#include "app/builder/builder_page.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "ads/ad_image.h"
#include "app/builder/builder_folder.h"
#include "app/qt/gui_thread_messages.h"
#include "builder/catalogue_file_writer.h"
#include "builder/job_progress.h"
#include "db/company_record.h"
#include "db/database_files.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// press() empties the sink first, so after a press this holds what that press led to.
std::vector<std::string> shown() { return platform::recordingMessages().messages(); }

std::string fileBytes(const std::string& path) { return testing::readPlainFile(path); }

// Writes `count` records back to back as raw struct bytes, named from 公司0 upwards in each file, so
// a.dat and b.dat share the names 公司0 and 公司1.
void writeRecords(const std::string& path, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        CompanyRecord r = testing::makeRecord("公司" + std::to_string(i));
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    testing::writePlainFile(path, bytes);
}

// Copies the bytes out because a string's buffer need not be aligned for the struct. There is no
// range check: the caller keeps i below size / sizeof(CompanyRecord).
CompanyRecord recordAt(const std::string& bytes, int i) {
    CompanyRecord r;
    std::memcpy(&r, bytes.data() + static_cast<size_t>(i) * sizeof r, sizeof r);
    return r;
}

// Answers the next folder dialog with `folder` (or cancels it when empty) and notes its title.
void answerFolderDialog(const QString& folder, QString* title) {
    // Has to be called before the press that opens the dialog: the press does not return while the
    // dialog is open, and this timer fires inside the dialog's own event loop. `title` must live
    // until then.
    QTimer::singleShot(0, [folder, title] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Without a dialog the title stays as it was, so a caller that compares it afterwards
        // notices.
        if (dialog == nullptr) return;
        *title = dialog->windowTitle();
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        dialog->selectFile(folder);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the base
    });
}

}  // namespace

// The slots share one folder and one page, and Qt Test runs them in the order of declaration, with
// initTestCase first and cleanupTestCase last wherever they stand. The order carries meaning: the
// folder choices leave a pattern in the encrypt box for the scrambling test, and scrambling comes
// after the tests that read the data files as plain records. A new slot that needs plain records
// belongs before it.
class BuilderPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ScopedTempDir> dir;
    CurrentAdImage adImage;  // the image the page's advertisement file makes current
    // Declared after adImage and dir, so it is destroyed before them even when cleanupTestCase has
    // not reset it.
    std::unique_ptr<BuilderPage> page;
    std::string db;
    std::vector<std::string> dataFiles;  // in the order the jobs take them

    // The click is delivered before this returns. A job done on the GUI thread is therefore
    // finished by then, while one on its own thread has to be waited for.
    void press(QPushButton* b) {
        platform::recordingMessages().clear();
        QTest::mouseClick(b, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        dir = std::make_unique<testing::ScopedTempDir>();
        db = dir->path() + "/db";
        writeRecords(db + "/a.dat", 2);
        writeRecords(db + "/b.dat", 3);
        fs::create_directories(dir->path() + "/config");
        // The listing decides which file comes first, so the tests go through dataFiles instead of
        // assuming that a.dat precedes b.dat.
        listFilesRecursive(db + "/*.*", dataFiles);
        QCOMPARE(dataFiles.size(), size_t{2});
        // The page is given the current directory, while the tests look for its output below
        // dir->path(): both have to name the same folder.
        page = std::make_unique<BuilderPage>(platform::currentDirectory(), adImage,
                                             platform::messages());
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    // The window's working folder: a folder given or picked, never the home folder itself.
    void theWorkingFolderIsNeverTheHomeFolder() {
        const QString root = QString::fromStdString(dir->path());
        const QString home = root + QStringLiteral("/home");
        const QString work = home + QStringLiteral("/builds");
        // Creates home along with builds. The folder "none" of the cases is deliberately left out.
        QVERIFY(QDir().mkpath(work));
        // `warnings` counts the calls of the warning callback, `picksUsed` the picks consumed. For
        // {home, work} with nothing given, the first pick is refused with a warning and the second
        // is taken: 1 warning, 2 picks.
        struct Case {
            const char* what;
            QString given;
            QStringList picks;  // what the user picks, in turn ("" cancels)
            QString chosen;
            int warnings;
            int picksUsed;
        };
        const Case cases[] = {
            {"a folder given", work, {}, work, 0, 0},
            {"nothing given: the pick", QString(), {work}, work, 0, 1},
            {"the home folder given: asked again", home, {work}, work, 1, 1},
            {"the home folder picked: asked again", QString(), {home, work}, work, 1, 2},
            {"the home folder as home/.: asked again",
             home + QStringLiteral("/."),
             {work},
             work,
             1,
             1},
            {"a missing folder given: asked again",
             root + QStringLiteral("/none"),
             {work},
             work,
             1,
             1},
            {"cancelled", QString(), {QString()}, QString(), 0, 1},
        };
        for (const Case& c : cases) {
            int picked = 0;
            int warned = 0;
            // When the list of picks is used up the callback answers with an empty string, the
            // same as a cancel, so a choice that asks too often ends instead of reading past the
            // list.
            const QString chosen = chooseBuilderFolder(
                c.given, home,
                [&] { return picked < c.picks.size() ? c.picks[picked++] : QString(); },
                [&](const QString& why) {
                    ++warned;
                    // A failing QVERIFY leaves just this lambda; the choice carries on, but the
                    // test is still marked as failed.
                    QVERIFY(!why.isEmpty());
                });
            // The result is expected in canonical form, so a temporary folder reached through a
            // symbolic link still compares equal. The cancelled case is kept apart because an
            // empty path has no canonical form.
            QVERIFY2(chosen ==
                         (c.chosen.isEmpty() ? QString() : QFileInfo(c.chosen).canonicalFilePath()),
                     c.what);
            QVERIFY2(warned == c.warnings, c.what);
            QVERIFY2(picked == c.picksUsed, c.what);
        }
    }

    // The order matters: job threads may still be using the page's counters or the files, so they
    // end first, then the page goes, then the folder.
    void cleanupTestCase() {
        waitForBuilderJobs();
        page.reset();
        dir.reset();
    }

    // Gathers the texts of labels, buttons and group boxes into one list and checks that each
    // caption is present; which control carries it is not checked.
    void everyControlCarriesItsCaption() {
        QStringList captions;
        for (QLabel* l : page->findChildren<QLabel*>()) captions << l->text();
        for (QPushButton* b : page->findChildren<QPushButton*>()) captions << b->text();
        for (QGroupBox* g : page->findChildren<QGroupBox*>()) captions << g->title();
        for (const char* c : {"已处理关键字：",
                              "已处理记录数：",
                              "已处理文件数：",
                              "1.",
                              "分割数据文件",
                              "Static",
                              "2.",
                              "添加数据记录序号和偏移值",
                              "3.",
                              "创建通用索引块文件",
                              "数据库文件：",
                              "...",
                              "4.",
                              "创建省市索引文件",
                              "5.",
                              "创建行业索引文件",
                              "6创建所有行业及产品关键字索引",
                              "创建广告文件",
                              "6.加密数据文件",
                              "开始加密数据文件"}) {
            QVERIFY2(captions.contains(u(c)), c);
        }
        // The loop above is satisfied by a single match, so captions that occur twice are counted
        // here.
        QCOMPARE(captions.count(u("Static")), 2);
        QCOMPARE(captions.count(u("...")), 2);
        // The counters' timer rests until a job is started on a thread.
        QVERIFY(!page->countersTimer()->isActive());
    }

    void folderChoicesFillTheirPatterns() {
        QString title;
        answerFolderDialog(QString::fromStdString(db), &title);
        press(page->databaseFolderButton());
        QCOMPARE(title, u("选择一个目录"));
        QCOMPARE(page->databasePatternBox()->text(), QString::fromStdString(db + "/*.*"));
        // The two folder buttons are independent: picking for the database leaves the encrypt
        // pattern alone.
        QVERIFY(page->encryptPatternBox()->text().isEmpty());

        title.clear();
        answerFolderDialog(QString(), &title);  // cancelled: the pattern is cleared
        press(page->encryptFolderButton());
        QCOMPARE(title, u("选择一个目录"));
        QVERIFY(page->encryptPatternBox()->text().isEmpty());

        answerFolderDialog(QString::fromStdString(db), &title);
        press(page->encryptFolderButton());
        QCOMPARE(page->encryptPatternBox()->text(), QString::fromStdString(db + "/*.*"));
    }

    void splitWritesTheRawRecordsOfTheListedFiles() {
        // Read before the press, so the chunk is compared with the files as they stood when the
        // job began.
        const std::string a = fileBytes(dataFiles[0]);
        const std::string b = fileBytes(dataFiles[1]);
        press(page->splitButton());
        // No waiting here: the split is finished when the click returns.
        QCOMPARE(shown(), std::vector<std::string>{"done"});
        std::int64_t size = 0;
        HeapBytes chunk = readWholeScrambled(dir->path() + "/split/chunk_0000.raw", size);
        QVERIFY(chunk != nullptr);
        // Whole 872-byte raw records of each file, file after file.
        const size_t fromA = a.size() / 872 * 872;
        // Integer division drops an incomplete record at the end: a file of 1800 bytes would count
        // as 1800 / 872 = 2 records, or 1744 bytes.
        const size_t fromB = b.size() / 872 * 872;
        QCOMPARE(size, static_cast<std::int64_t>(fromA + fromB));
        std::string expected = a.substr(0, fromA) + b.substr(0, fromB);
        // The chunk holds raw records, but readWholeScrambled applied the file key while reading.
        // The same XOR on the expected bytes makes the two comparable.
        xorBytes(expected.data(), expected.size(),
                 platform::settings().fileKey);  // read unscrambled
        QVERIFY(std::memcmp(chunk.get(), expected.data(), expected.size()) == 0);
    }

    void numberingGivesConsecutiveNumbersAndOffsets() {
        press(page->numberingButton());
        QCOMPARE(shown(), std::vector<std::string>{"done"});
        // Runs on across the files, whereas the offset starts again at 0 in each. If the 2-record
        // file is listed first, its records get base and base + 1, and the next file starts with
        // base + 2 at offset 0.
        std::uint32_t next = kDefaultNumberingBase;
        for (const std::string& f : dataFiles) {
            const std::string bytes = fileBytes(f);
            for (int i = 0; i < static_cast<int>(bytes.size() / sizeof(CompanyRecord)); ++i) {
                const CompanyRecord r = recordAt(bytes, i);
                QCOMPARE(r.recordFlag, 1);
                QCOMPARE(r.fileOffset, static_cast<std::uint32_t>(i * sizeof(CompanyRecord)));
                QCOMPARE(r.recordNo, next++);
            }
        }
        QCOMPARE(next, kDefaultNumberingBase + 5);
        // The labels must already agree with the counters when the click returns, without a timer
        // tick.
        QCOMPARE(page->recordLabel()->text(), QString::number(page->progress().records.load()));
        QCOMPARE(page->fileLabel()->text(), QString::number(page->progress().files.load()));
    }

    // Compares the two index files with the data files as they are now, including the record
    // numbers stored there by the numbering test.
    void indexImageWritesDescriptionAndLocatorFiles() {
        press(page->indexImageButton());
        QCOMPARE(shown(), std::vector<std::string>{"done"});
        std::int64_t size = 0;
        DatabaseDescription description;
        HeapBytes image = readWholeScrambled(dir->path() + "/config/10200.dcp", size);
        // parse() is handed the buffer; `image` is filled again before its next use below.
        QVERIFY(description.parse(std::move(image), size));
        QCOMPARE(description.recordTotal, 5u);
        QCOMPARE(description.fileCount, 2);
        QCOMPARE(description.fileName(0), fileNameOf(dataFiles[0]));
        QCOMPARE(description.fileName(1), fileNameOf(dataFiles[1]));
        LocatorFile locators;
        image = readWholeScrambled(dir->path() + "/config/10200.cmn", size);
        QVERIFY(locators.parse(std::move(image), size));
        QCOMPARE(locators.count, 5);
        // k counts locators over both files while i restarts in each. With the 2-record file
        // first, k = 2 is record 0 of file 1, at offset 0.
        int k = 0;
        for (int file = 0; file < 2; ++file) {
            const std::string bytes = fileBytes(dataFiles[file]);
            for (size_t i = 0; i < bytes.size() / sizeof(CompanyRecord); ++i, ++k) {
                const RecordLocator& l = locators.locators()[k];
                QCOMPARE(l.recordNo, recordAt(bytes, static_cast<int>(i)).recordNo);
                QCOMPARE(l.fileOffset, static_cast<std::uint32_t>(i * sizeof(CompanyRecord)));
                QCOMPARE(static_cast<int>(l.fileNo), file);
                QCOMPARE(static_cast<int>(l.liveFlag), 1);
            }
        }
    }

    void adFileIsTheScrambledBuilderImage() {
        press(page->adFileButton());
        QCOMPARE(shown(), std::vector<std::string>{"done"});
        const std::string onDisk = fileBytes(dir->path() + "/config/AdInfo");
        QCOMPARE(onDisk.size(), size_t{824});
        std::vector<unsigned char> bytes(onDisk.begin(), onDisk.end());
        // The advertisement file is scrambled with adKey, not with the fileKey of the data files.
        xorBytes(bytes.data(), bytes.size(), platform::settings().adKey);
        QVERIFY(bytes == builderAdImageBytes());
        // The same press also has to make the image current in the object given to the page's
        // constructor.
        QVERIFY(adImage.currentAdImageBytes() == builderAdImageBytes());
    }

    void indexJobsStartAThreadEachWithTheirKind() {
        std::vector<std::function<void()>> started;
        // Keeps the job instead of running it and reports a successful start, so the page's state
        // after each press can be checked without a job changing it.
        page->setThreadStarter([&](std::function<void()> job) {
            started.push_back(std::move(job));
            return true;
        });
        press(page->regionIndexButton());
        QCOMPARE(page->indexJobKind(), 3);
        QVERIFY(page->countersTimer()->isActive());
        press(page->industryIndexButton());
        QCOMPARE(page->indexJobKind(), 1);
        QCOMPARE(started.size(), size_t{2});
        // The starter refers to the local `started`, so it must be taken out before this slot
        // returns; the next test needs real threads again.
        page->setThreadStarter(nullptr);
    }

    void indexJobsRunOnThreadsAndWriteTheirFiles() {
        const std::string config = dir->path() + "/config";
        // One catalogue entry, 农业 with 种植 below it, is in place before either job starts. The
        // texts are stored as GBK, and 0 means the file was written.
        QCOMPARE(writeCatalogueFile(config + "/cat.dat",
                                    {{platform::toGbk("农业"), {platform::toGbk("种植")}}}),
                 0);
        // One job after the other: press() clears the sink, so the "done" awaited each time
        // belongs to that job. The message can arrive before the thread has ended, hence the extra
        // wait.
        for (QPushButton* b : {page->regionIndexButton(), page->industryIndexButton()}) {
            press(b);
            QTRY_COMPARE_WITH_TIMEOUT(shown(), std::vector<std::string>{"done"}, 10000);
            waitForBuilderJobs();
        }
        for (const char* name : {"10200.pki", "10200.pib", "10200.cki", "10200.cib"}) {
            QVERIFY2(fs::exists(config + "/" + name), name);
        }
    }

    void scramblingRunsOnAThreadAndTheCountersFollow() {
        std::vector<std::string> before;
        // The job overwrites the data files in place, so their plain contents are kept for the
        // comparison.
        for (const std::string& f : dataFiles) before.push_back(fileBytes(f));
        // The scrambling leaves this counter alone, so a 7 in the keywords box below shows that
        // the box follows the page's counters.
        page->progress().keywords.store(7);
        press(page->encryptButton());
        QVERIFY(page->countersTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(shown(), std::vector<std::string>{"DONE"}, 10000);
        // The files are read after the job threads have ended, not merely after the message.
        waitForBuilderJobs();
        for (size_t i = 0; i < dataFiles.size(); ++i) {
            std::string expected = before[i];
            xorBytes(expected.data(), expected.size(), platform::settings().fileKey);
            QVERIFY(fileBytes(dataFiles[i]) == expected);
        }
        // The box is refreshed by the timer, so the event loop gets up to 2.5 s to let a tick
        // through.
        QTRY_COMPARE_WITH_TIMEOUT(page->keywordsBox()->text(), u("7"), 2500);
        QCOMPARE(page->recordsBox()->text(), QString::number(page->progress().records.load()));
        QCOMPARE(page->filesBox()->text(), QString::number(page->progress().files.load()));
    }

    void aThreadThatCannotStartShowsCreateThreadFail() {
        // A page of its own keeps the failing starter away from the page the other tests share.
        BuilderPage fresh(platform::currentDirectory(), adImage, platform::messages());
        fresh.setThreadStarter([](std::function<void()>) { return false; });
        for (QPushButton* b :
             {fresh.encryptButton(), fresh.regionIndexButton(), fresh.industryIndexButton()}) {
            platform::recordingMessages().clear();
            // This page is not shown, so click() stands in for the mouse click of press(), and the
            // sink is cleared by hand above.
            b->click();
            QCOMPARE(shown(), std::vector<std::string>{"CreateThread fail"});
        }
        // A failed start must not leave the timer running.
        QVERIFY(!fresh.countersTimer()->isActive());
    }

    // The builder program's sink: a job thread's message is shown on the GUI thread, and
    // after closing it is dropped without waiting.
    void jobThreadMessagesAreShownOnTheGuiThread() {
        struct ThreadNotingSink : platform::RecordingMessageSink {
            void showMessage(const std::string& text) override {
                // Once a message arrives on another thread the flag stays false, whatever follows.
                onGui = onGui && QThread::currentThread() == qApp->thread();
                RecordingMessageSink::showMessage(text);
            }
            std::atomic<bool> onGui{true};
        } gui;
        GuiThreadMessages messages(gui);
        std::atomic<bool> returned{false};
        std::thread job([&] {
            messages.showMessage("DONE");
            returned = true;
        });
        // Keeps the event loop running while the job waits for its message to be shown; joining
        // straight away could leave both threads waiting for each other.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
        job.join();
        QCOMPARE(gui.messages(), std::vector<std::string>{"DONE"});
        QVERIFY(gui.onGui.load());

        messages.close();
        std::thread late([&] { messages.showMessage("late"); });
        late.join();  // returns without the GUI thread serving it
        // Gives a message queued by mistake the chance to appear before the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(gui.messages(), std::vector<std::string>{"DONE"});
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included below.
QTEST_MAIN(BuilderPageTest)
#include "builder_page_test.moc"
