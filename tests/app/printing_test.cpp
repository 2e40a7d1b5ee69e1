// Printing the current page: a real PDF printer, read back with pdftotext; the working
// directory after a print dialog that changed folders, and after a cancelled one.
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/grid/grid_printer.h"
#include "app/grid/result_grid.h"
#include "app/shell/main_window.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "startup/open_steps.h"
#include "startup/workspace.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

using namespace zorvik;

namespace {

// Expected in four places: the window title, the printed heading, the PDF's Title entry and the
// printer's document name.
const QString kTitle = QStringLiteral("Zorvik(Kestrow) 2.2.1");
// Must stay between 31 and 60: the tests take 30 rows a page as given and expect page 2 to be both
// the last page and the one holding records 30 and up.
constexpr int kRecords = 37;  // two pages; the last holds 7 records
// Record i, counted from 0, is expected to carry kBase + i, so the last page runs from 11000031 to
// 11000037.
constexpr std::uint32_t kBase = 11000001;

const char* const kHeaders[18] = {
    "公司编号",       "公司名称",  "姓名",     "性别",       "部门",         "职位",
    "固定电话1",      "移动电话1", "传真1",    "公司地址",   "邮编",         "公司网址1",
    "主营产品或服务", "主营行业",  "注册资本", "公司注册地", "公司成立时间", "主要客户"};

// The index i counts from 0 but the name and address count from 1: i = 30 gives a company name
// ending in 31. The row patterns and the page check below rely on that shift.
CompanyRecord sampleRecord(int i) {
    const std::string n = std::to_string(i + 1);
    CompanyRecord r =
        testing::makeRecord("华东精密机械有限公司" + n, "上海市浦东新区张江路" + n + "号");
    // Taking the field by reference keeps an array's length in its type when it is handed to
    // setField; by value it would decay to a pointer. The literals are UTF-8 and are stored as
    // GBK.
    auto set = [](auto& field, const std::string& utf8) { setField(field, platform::toGbk(utf8)); };
    set(r.contactName, i % 2 ? "王芳" : "张伟");
    set(r.sex, i % 2 ? "女" : "男");
    set(r.department, "销售部");
    set(r.position, "经理");
    set(r.phone1, "021-5080" + std::to_string(1000 + i));
    set(r.mobile1, "1380013" + std::to_string(1000 + i));
    set(r.fax1, "021-5080" + std::to_string(2000 + i));
    set(r.postcode, "201203");
    set(r.website1, "www.hd-jm" + n + ".example.com");
    set(r.mainProducts, "数控机床、精密模具、自动化生产线及配套服务");
    set(r.mainIndustry, "机械设备");
    set(r.registeredCapital, "500万元");
    set(r.registrationPlace, "上海");
    set(r.foundingDate, "2003-05-01");
    set(r.mainCustomers, "汽车零部件制造企业");
    return r;
}

// A program that can't be started, one still running after 60 seconds and a non-zero exit code
// give a null string, so a missing tool shows up in the callers as empty text.
QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page 0 means the whole document; otherwise first and last page are set to the same number. The
// -layout switch keeps the cells of a row on one line, which the row patterns and zeroRowLines
// need, and the final "-" sends the text to standard output.
QString pdfText(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    return runTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

// The key goes into the pattern unescaped, so it has to be a plain word. With the multiline option
// ^ and $ match at line ends: "Pages:   3" gives "3". No match gives an empty string, which
// toInt() turns into 0.
QString pdfInfo(const QString& pdf, const QString& key) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression line(QStringLiteral("^") + key + QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
}

// Lines of the text that hold nothing but "0": the company number column of an empty row.
int zeroRowLines(const QString& text) {
    // White space around the 0 is allowed, including a form feed left at a page break. A line such
    // as "10" or "0 x" does not count.
    return static_cast<int>(text.split(QLatin1Char('\n'))
                                .filter(QRegularExpression(QStringLiteral("^\\s*0\\s*$")))
                                .size());
}

// Prints to `pdf` without the dialog, as the dialog's OK would, after running `during`.
PrinterChooser pdfChooser(const QString& pdf, std::function<void()> during = {},
                          std::optional<QPageSize> paper = std::nullopt) {
    // Captured by copy, because the chooser is called after pdfChooser has returned. Whatever
    // `during` itself holds by reference must still exist when printing runs.
    return [=](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Without a paper size the printer keeps the one it already has.
        if (paper) printer.setPageSize(*paper);
        if (during) during();
        return true;
    };
}

}  // namespace

// The test functions share one window over one database. init() puts the last page back into the
// grid; a test then installs a chooser, calls printCurrentPage and reads the resulting PDF with
// the poppler tools. The data files are found through the working directory, so a print that left
// it changed would also upset the tests after it.
class PrintingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::ScopedTempDir> dir_;
    std::unique_ptr<testing::ScopedTempDir> elsewhere_;  // a folder without data files
    std::string databaseDir_;
    // The order of these three members matters: they are destroyed from the last to the first, so
    // the window goes before the workspace and the fields it was given by reference.
    QtWindowFields fields_;                 // outlives the workspace
    std::unique_ptr<Workspace> workspace_;  // outlives the window
    std::unique_ptr<MainWindow> window_;

    QString outPath(const char* name) const {
        return QString::fromStdString(dir_->path() + "/" + name);
    }

  private slots:
    void initTestCase() {
        // This folder has to be made first: the one made last is the working directory, and that
        // must be the one with the data files.
        elsewhere_ = std::make_unique<testing::ScopedTempDir>();
        dir_ = std::make_unique<testing::ScopedTempDir>();  // the working directory from here on
        databaseDir_ = dir_->path();
        std::vector<CompanyRecord> records;
        for (int i = 0; i < kRecords; ++i) records.push_back(sampleRecord(i));
        // No folder is passed, so this has to come after dir_ is made and before the workspace
        // opens the current directory.
        testing::writeFixtureDatabase({records});
        workspace_ = std::make_unique<Workspace>(platform::currentDirectory());
        // Success is 1 here, whereas readRecord further down reports it with 0.
        QCOMPARE(
            workspace_->database().openDatabase(platform::currentDirectory(), workspace_->errors(),
                                                finalOpenSteps(workspace_->marketing())),
            1);
        window_ = std::make_unique<MainWindow>(*workspace_, platform::messages(), fields_,
                                               platform::urlOpener());
        QCOMPARE(window_->windowTitle(), kTitle);
        window_->resultGrid()->writeGridHeaders();
    }

    // Runs before each test function. Clearing the chooser drops a lambda that may refer to locals
    // of the finished test, and lets the real dialog appear where a test sets none. Going to the
    // last page undoes any paging by the test before.
    void init() {
        setPrinterChooser({});
        QVERIFY(workspace_->database().goLastPage() != nullptr);
        window_->fillGrid(workspace_->database().currentPageRecords());
    }

    // Takes things down in the reverse of their dependence: the window uses the workspace, and the
    // workspace uses files in the folder.
    void cleanupTestCase() {
        setPrinterChooser({});
        window_.reset();
        workspace_.reset();
        dir_.reset();
        elsewhere_.reset();
    }

    // The last page of a set: title, headers, 7 records, 23 empty rows showing "0", the
    // sheet's number and count, the date; the document name is the window's title.
    void printsLastPageWithEmptyRows() {
        const QString pdf = outPath("last-page.pdf");
        // The two times bracket the print, since the second that ends up on paper can't be known
        // beforehand.
        const QDateTime before = QDateTime::currentDateTime();
        setPrinterChooser(pdfChooser(pdf));
        printCurrentPage(*window_);
        const QDateTime after = QDateTime::currentDateTime();

        QVERIFY(QFile::exists(pdf));
        const QString text = pdfText(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
        QVERIFY(text.contains(kTitle));
        for (const char* h : kHeaders) QVERIFY2(text.contains(QString::fromUtf8(h)), h);
        for (int i = 30; i < kRecords; ++i) {
            // The white space after the number keeps a name ending in 31 from matching a longer
            // number such as 310.
            const QRegularExpression row(QString::number(kBase + i) + QStringLiteral("\\s+") +
                                         QString::fromUtf8("华东精密机械有限公司") +
                                         QString::number(i + 1) + QStringLiteral("\\s"));
            QVERIFY2(text.contains(row), qPrintable(row.pattern()));
        }
        // Record 29 is 11000030, the last one of page 1.
        QVERIFY(!text.contains(QString::number(kBase + 29)));  // page 1 is not printed
        // With 37 records this is 30 - 7 = 23 empty rows.
        QCOMPARE(zeroRowLines(text), 30 - (kRecords - 30));
        // The full text has 21 double-byte characters, 42 bytes in GBK. The cell is cut after 30
        // bytes, which is 15 characters, and gets three dots.
        QVERIFY(text.contains(QString::fromUtf8("数控机床、精密模具、自动化生产...")));

        // If pdfinfo fails this is 0, and the next check stops the test.
        const int sheets = pdfInfo(pdf, QStringLiteral("Pages")).toInt();
        QVERIFY(sheets >= 1);
        QVERIFY(text.contains(QStringLiteral("Page 1 of %1").arg(sheets)));
        bool dated = false;
        // Tries the date text second by second, with one second to spare at both ends. A print
        // between 10:00:00.4 and 10:00:02.1 is tried from 09:59:59.4 to 10:00:02.4.
        for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1) && !dated; t = t.addSecs(1))
            dated = text.contains(printedDateText(t));
        QVERIFY2(dated, qPrintable(printedDateText(before)));
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Title")), kTitle);

        // The sample for the documentation: the same page printed at one fixed moment, so
        // that its picture is the same on every run.
        if (const QByteArray keep = qgetenv("ZORVIK_PRINT_SAMPLE"); !keep.isEmpty()) {
            platform::SystemTime fixed;
            fixed.year = 2026;
            fixed.month = 3;
            fixed.day = 30;
            fixed.hour = 9;
            const QString sample = outPath("sample.pdf");
            setPrinterChooser(pdfChooser(sample));
            {
                // The inner block limits the fixed clock to this one print; its end removes the
                // override.
                platform::ScopedClock clock([fixed] { return fixed; });
                printCurrentPage(*window_);
            }
            // The clock's time counts as UTC while the printed date is local: 9:00 appears as
            // 17:00 in a zone eight hours ahead. The expected text is converted in the same way,
            // so the check holds in any zone.
            QVERIFY(pdfText(sample).contains(printedDateText(
                QDateTime(QDate(2026, 3, 30), QTime(9, 0), Qt::UTC).toLocalTime())));
            // QFile::copy does not overwrite an existing file, so an older sample has to go first.
            QFile::remove(QString::fromLocal8Bit(keep));
            QVERIFY(QFile::copy(sample, QString::fromLocal8Bit(keep)));
        }
    }

    // On paper too short for the page the rows go on over several sheets: each sheet has the
    // title, the header row and "Page k of N"; every row is printed exactly once.
    void rowsContinueOnFurtherSheets() {
        const QString pdf = outPath("strip.pdf");
        // As wide as A4 on its side, but at 45 mm high a sheet has room for only a few rows.
        const QPageSize strip(QSizeF(297, 45), QPageSize::Millimeter, QStringLiteral("strip"));
        setPrinterChooser(pdfChooser(pdf, {}, strip));
        printCurrentPage(*window_);

        const int sheets = pdfInfo(pdf, QStringLiteral("Pages")).toInt();
        QVERIFY2(sheets >= 3, qPrintable(QString::number(sheets)));
        int zeros = 0;
        // One counter per record of the last page, added up over the sheets: a row lost at a sheet
        // break ends at 0, a row repeated on the next sheet at 2.
        std::vector<int> seen(kRecords - 30, 0);
        for (int k = 1; k <= sheets; ++k) {
            // Read sheet by sheet, so a title or header missing from one sheet is not hidden by
            // another that has it.
            const QString text = pdfText(pdf, k);
            QVERIFY(text.contains(kTitle));
            QVERIFY(text.contains(QString::fromUtf8("公司编号")));
            QVERIFY(text.contains(QString::fromUtf8("主要客户")));
            QVERIFY(text.contains(QStringLiteral("Page %1 of %2").arg(k).arg(sheets)));
            zeros += zeroRowLines(text);
            for (int i = 30; i < kRecords; ++i)
                seen[i - 30] += static_cast<int>(text.count(QString::number(kBase + i)));
        }
        QCOMPARE(zeros, 30 - (kRecords - 30));
        for (int n : seen) QCOMPARE(n, 1);
    }

    // A print dialog that changed folders: afterwards the working directory is the one from
    // before, and the next page command reads its records through the data files.
    void workingDirectoryIsRestoredAfterPrinting() {
        const std::string original = platform::currentDirectory();
        std::string duringPrint;
        const QString pdf = outPath("moved.pdf");
        // A failing QVERIFY here leaves only the lambda, not the test. duringPrint then stays
        // empty, and the comparison after printing fails too.
        setPrinterChooser(pdfChooser(pdf, [&] {
            QVERIFY(platform::setCurrentDirectory(elsewhere_->path()));
            duringPrint = platform::currentDirectory();
        }));
        printCurrentPage(*window_);

        // Shows that the folder really was changed during the print; otherwise the restore check
        // below would prove nothing.
        QCOMPARE(QString::fromStdString(duringPrint), QString::fromStdString(elsewhere_->path()));
        QVERIFY(QFile::exists(pdf));
        QCOMPARE(QString::fromStdString(platform::currentDirectory()),
                 QString::fromStdString(original));
        QVERIFY(std::filesystem::exists(platform::pathUnderCurrent("/config/10200.dcp")));

        // init() left page 2 current, so the test steps back to page 1 first; goNextPage then has
        // to move on to page 2 again.
        const CompanyRecord* first = workspace_->database().goToPage(1);
        QVERIFY(first != nullptr);
        const CompanyRecord* next = workspace_->database().goNextPage();
        QVERIFY(next != nullptr);
        QCOMPARE(workspace_->database().currentPageNo(), 2);
        for (int i = 0; i < kRecords - 30; ++i) {
            QCOMPARE(next[i].recordNo, kBase + 30 + i);
            QCOMPARE(fieldText(next[i].companyName),
                     platform::toGbk("华东精密机械有限公司" + std::to_string(31 + i)));
        }
        CompanyRecord fresh{};
        // Reads one more record through its locator, the very last: index 36, number 11000037.
        QCOMPARE(workspace_->database().readRecord(&fresh,
                                                   *workspace_->database().locatorAt(kRecords - 1)),
                 0);
        QCOMPARE(fresh.recordNo, kBase + kRecords - 1);
    }

    // Cancel prints nothing and still sets back a folder the dialog changed.
    void cancelPrintsNothingAndRestoresDirectory() {
        const std::string original = platform::currentDirectory();
        int asked = 0;
        QWidget* askedOver = nullptr;
        QString docName;
        setPrinterChooser([&](QPrinter& printer, QWidget* parent) {
            ++asked;
            askedOver = parent;
            // Noted inside the chooser, which shows that the document name is set before the user
            // is asked.
            docName = printer.docName();
            // The printer is fully set up although the answer is no, so going on to print in spite
            // of it would leave a file for the check below to find.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(outPath("cancelled.pdf"));
            platform::setCurrentDirectory(elsewhere_->path());
            return false;
        });
        printCurrentPage(*window_);
        QCOMPARE(asked, 1);
        QCOMPARE(askedOver, window_.get());
        QCOMPARE(docName, kTitle);
        QVERIFY(!QFile::exists(outPath("cancelled.pdf")));
        QCOMPARE(QString::fromStdString(platform::currentDirectory()),
                 QString::fromStdString(original));
    }

    // The real dialog: page range, selection and print to file are off; cancelling it ends
    // the command with nothing printed and the working directory unchanged.
    void printDialogOffersNoRangeSelectionOrFile() {
        const std::string original = platform::currentDirectory();
        bool seen = false;
        // The modal dialog keeps printCurrentPage from returning, so the checks run from a timer
        // inside the dialog's own event loop.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            // No print dialog is up yet; the next tick looks again 20 ms later.
            if (!dialog) return;
            poll.stop();
            seen = true;
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintPageRange));
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintSelection));
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintToFile));
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintCurrentPage));
            QCOMPARE(dialog->printer()->docName(), kTitle);
            // Acts as Cancel and lets printCurrentPage return.
            dialog->reject();
        });
        poll.start();
        printCurrentPage(*window_);
        // Without this the test would pass even if no dialog had ever opened.
        QVERIFY(seen);
        QCOMPARE(QString::fromStdString(platform::currentDirectory()),
                 QString::fromStdString(original));
    }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
