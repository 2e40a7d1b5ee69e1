// The shell's small parts: the GBK door, the page box's number reading and prompts, dialog
// units, the grid's cell texts, the Qt message boxes and URL opener, and the splash window.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/grid/result_grid.h"
#include "app/qt/dialog_units.h"
#include "app/qt/integer_prompts.h"
#include "app/qt/qt_platform.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "app/shell/program_icon.h"
#include "app/shell/splash_window.h"
#include "db/company_record.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "startup/workspace.h"

using namespace zorvik;

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Answers the next modal message box and remembers what it showed.
struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};
// Call this before the code that opens the box: the box blocks its caller, and the timer fires
// inside the box's event loop. `seen` must live until then. If no message box is up after 50 ms,
// nothing is recorded or pressed.
void answerNextBox(BoxSeen& seen, QMessageBox::StandardButton press) {
    QTimer::singleShot(50, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        // Comes last because the click closes the box. `press` must be one of the box's own
        // buttons, as button() returns null for others.
        box->button(press)->click();
    });
}
}  // namespace

// Stands in for the browser. QDesktopServices calls the handler by the slot's name, so open() has
// to remain a slot and keep that name.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

class ShellPartsTest : public QObject {
    Q_OBJECT
  private slots:
    void gbkDoorShowsBadBytesAsReplacementCharacters() {
        QCOMPARE(toQt(platform::toGbk("公司名称")), u("公司名称"));
        QCOMPARE(toQt(std::string()), QString());
        std::string cut = platform::toGbk("公司");
        // The two characters take four bytes; three are left, one whole character and a lone lead
        // byte, which becomes a single U+FFFD.
        cut.pop_back();  // half a character
        QCOMPARE(toQt(cut), u("公\uFFFD"));
        QCOMPARE(toGbkFromQt(u("客户")), platform::toGbk("客户"));
        std::string out = "untouched";
        // GBK has no emoji, so the conversion is refused as a whole and `out` keeps its old
        // content.
        QVERIFY(!tryGbkFromQt(u("a😀b"), out));
        QCOMPARE(out, std::string("untouched"));
        QVERIFY(tryGbkFromQt(u("重要客户"), out));
        QCOMPARE(out, platform::toGbk("重要客户"));
    }

    void wholeNumbersAreReadLikeTheFrameworkDoes() {
        struct Case {
            const char* text;
            bool ok;
            int value;
        };
        // White space around the number is accepted, inside it is not. Numbers too big for an int
        // are held at its limits and still count as read. Zero passes as "0" but not with a sign.
        // The lowest int is written as a subtraction because 2147483648 does not fit an int.
        const Case cases[] = {
            {"12", true, 12},
            {" 7\t", true, 7},
            {"-3", true, -3},
            {"+5", true, 5},
            {"0", true, 0},
            {"007", true, 7},
            {"", false, 0},
            {"  ", false, 0},
            {"abc", false, 0},
            {"12a", false, 0},
            {"1 2", false, 0},
            {"-", false, 0},
            {"-0", false, 0},
            {"+0", false, 0},
            {"99999999999", true, 2147483647},
            {"-99999999999", true, -2147483647 - 1},
            {"3.5", false, 0},
        };
        for (const Case& c : cases) {
            // A starting value that no case expects, to show that a refused text leaves the
            // variable alone.
            int v = -12345;
            QCOMPARE(parseWholeNumber(c.text, v), c.ok);
            QCOMPARE(v, c.ok ? c.value : -12345);
        }
        QCOMPARE(integerPrompt(), platform::toGbk("请输入一个整数。"));
        QCOMPARE(integerRangePrompt(0, 9999999),
                 platform::toGbk("请输入一个介于 0 和 9999999 之间的整数。"));
    }

    void dialogUnitsFollowTheFontsAverageWidthAndHeight() {
        const DialogUnits du(dialogFont());
        QVERIFY(du.baseWidth() >= 4 && du.baseWidth() <= 12);
        // Four horizontal units make one average character width, eight vertical units one
        // character height.
        QCOMPARE(du.x(4), du.baseWidth());
        QCOMPARE(du.y(8), du.baseHeight());
        // Adding 2 before dividing by 4 rounds to the nearest pixel: with a base width of 7, 602
        // units are 4214 / 4 = 1053.5 and become 1054.
        QCOMPARE(du.x(602), (602 * du.baseWidth() + 2) / 4);
        // The edges are converted, not the width. With a base width of 7 the left edge 190 is at
        // 333 and the right edge 595 at 1041, a width of 708, while 405 units converted alone
        // would give 709.
        const QRect r = du.rect(190, 80, 405, 255);
        QCOMPARE(r.left(), du.x(190));
        QCOMPARE(r.left() + r.width(), du.x(595));
        QCOMPARE(r.top() + r.height(), du.y(335));
    }

    void cellTextsShortenTheLongColumnsToThirtyBytes() {
        CompanyRecord r;
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        // A zero record number is shown as "0", whereas the other columns of a blank record stay
        // empty. This is the "0" seen in the empty rows of a page.
        QCOMPARE(gridCellText(r, 0), std::string("0"));
        for (int c = 1; c < kGridColumns; ++c) QCOMPARE(gridCellText(r, c), std::string());
        r.recordNo = 11000007;
        QCOMPARE(gridCellText(r, 0), std::string("11000007"));
        struct Case {
            std::size_t length;
            std::string shown;
        };
        // The limit lies at 30, not above it: 29 bytes are shown whole, while exactly 30 already
        // get the dots although nothing is cut off.
        const Case cases[] = {{10, std::string(10, 'x')},
                              {29, std::string(29, 'x')},
                              {30, std::string(30, 'x') + "..."},
                              {31, std::string(30, 'x') + "..."},
                              {255, std::string(30, 'x') + "..."}};
        for (const Case& c : cases) {
            setField(r.mainProducts, std::string(c.length, 'x'));
            // A field filled to its last byte has no terminator, so its text has to be bounded by
            // the size of the field.
            std::memset(r.mainIndustry, 'y', sizeof r.mainIndustry);  // no NUL at all
            setField(r.mainCustomers, std::string(c.length, 'z'));
            QCOMPARE(gridCellText(r, 12), c.shown);
            QCOMPARE(gridCellText(r, 13), std::string(30, 'y') + "...");
            // Column 17 holds the same length in another letter, so a mix-up of the columns would
            // show.
            std::string customers = c.shown;
            for (char& ch : customers)
                if (ch == 'x') ch = 'z';
            QCOMPARE(gridCellText(r, 17), customers);
        }
        // A cut inside a double-byte character keeps the bytes as they are.
        setField(r.mainProducts, platform::toGbk("一二三四五六七八九十一二三四五六"));  // 32 bytes
        // Sixteen double-byte characters take 32 bytes. The first 30 are fifteen whole characters,
        // and the dots bring the length to 33.
        std::string cut = gridCellText(r, 12);
        QCOMPARE(cut.size(), std::size_t(33));
        QCOMPARE(cut.substr(0, 30), platform::toGbk("一二三四五六七八九十一二三四五"));
        QCOMPARE(toQt(platform::toGbk("公司编号")), toQt(gridColumnTitle(0)));
        QCOMPARE(toQt(gridColumnTitle(12)), u("主营产品或服务"));
    }

    void messageBoxesHaveTheirIconsButtonsAndCaptions() {
        // showMessage takes no caption, so the box is expected to show this display name as its
        // title.
        QApplication::setApplicationDisplayName(QStringLiteral("Zorvik"));
        QtMessageSink sink;
        BoxSeen seen;
        answerNextBox(seen, QMessageBox::Ok);
        sink.showMessage(platform::toGbk("已是第一页!"));
        QCOMPARE(seen.text, u("已是第一页!"));
        QCOMPARE(seen.title, u("Zorvik"));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        BoxSeen question;
        answerNextBox(question, QMessageBox::No);
        QVERIFY(!sink.askYesNo(platform::toGbk("确定删除吗？"), platform::toGbk("删除类别")));
        QCOMPARE(question.title, u("删除类别"));
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        // The same text is asked again with the other button, so both answers are covered.
        answerNextBox(question, QMessageBox::Yes);
        QVERIFY(sink.askYesNo(platform::toGbk("确定删除吗？"), platform::toGbk("删除类别")));

        sink.setWaitCursor(true);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        sink.setWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The wait is already over here, so this restore has no partner.
        sink.setWaitCursor(false);  // more restores than waits change nothing
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void urlOpenerHandsOnOnlyWebAddresses() {
        UrlRecorder recorder;
        // The handlers catch these schemes inside the program, so no real browser or mail program
        // starts. "file" is among them so that a file address handed on would be counted.
        for (const char* scheme : {"http", "https", "ftp", "mailto", "news", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        QtUrlOpener opener;
        opener.openUrl("www.example.com");
        opener.openUrl("http://www.example.com/a b");
        opener.openUrl("https://example.org/x?y=1");
        opener.openUrl("mailto:sales@example.com");
        opener.openUrl("file:///etc/passwd");
        opener.openUrl("javascript:alert(1)");
        opener.openUrl("FILE:/etc/passwd");  // not "http://file/etc/passwd"
        opener.openUrl("www.example.net:8080/shop");
        opener.openUrl("");
        // Taken off before the comparisons, because a failing one returns at once and would leave
        // handlers pointing at a recorder that is gone.
        for (const char* scheme : {"http", "https", "ftp", "mailto", "news", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // Of the nine addresses, the two file ones, the javascript one and the empty one are
        // dropped. The count is checked first because the lines below index the list.
        QCOMPARE(recorder.urls.size(), 5);
        QCOMPARE(recorder.urls[4], QUrl(QStringLiteral("http://www.example.net:8080/shop")));
        QCOMPARE(recorder.urls[0], QUrl(QStringLiteral("http://www.example.com")));
        QCOMPARE(recorder.urls[1].host(), u("www.example.com"));
        QCOMPARE(recorder.urls[2].scheme(), u("https"));
        QCOMPARE(recorder.urls[3].scheme(), u("mailto"));
    }

    void fieldWritesFromAThreadOutliveTheWindow() {
        // A background writer keeps writing while the window goes away: writes queued to
        // the destroyed window and writes after it are dropped, nothing touches freed memory.
        QtWindowFields fields;
        Workspace workspace(platform::currentDirectory());
        // Held by a plain pointer because the test deletes the window halfway, while the fields
        // and the workspace live on.
        auto* window =
            new MainWindow(workspace, platform::messages(), fields, platform::urlOpener());
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread writer([&] {
            while (!stop.load()) {
                fields.setText(platform::Field::advertLine, platform::toGbk("广告"));
                ++written;
            }
        });
        QTRY_VERIFY(written.load() > 100);
        // The text is set from another thread and reaches the label through the event queue, so
        // pending events are handled before the label is read.
        QCoreApplication::processEvents();
        QCOMPARE(window->fieldLabel(platform::Field::advertLine)->text(), u("广告"));
        delete window;
        // Another hundred writes after this point prove that the writer went on with the window
        // gone.
        const int before = written.load();
        QTRY_VERIFY(written.load() > before + 100);
        stop = true;
        // The thread refers to locals of this function, so it has to end before they do. The
        // events handled next include writes still queued at that moment.
        writer.join();
        QCoreApplication::processEvents();
        fields.setText(platform::Field::statusLine, "x");  // no window: dropped
    }

    void splashShowsItsPictureAndGoesAfterItsTime() {
        QVERIFY(!programIcon().isNull());
        QCOMPARE(splashPicture().size(), QSize(407, 291));
        QWidget owner;
        SplashWindow::showSplash(&owner);
        SplashWindow* splash = SplashWindow::current();
        QVERIFY(splash != nullptr);
        QVERIFY(splash->isVisible());
        QCOMPARE(splash->size(), QSize(407, 291));
        // A second call while a splash is up keeps the existing one, so the pointer must not
        // change.
        SplashWindow::showSplash(&owner);  // one at a time
        QCOMPARE(SplashWindow::current(), splash);
        // Neither a key nor a click may close the splash. The wait gives a wrong reaction time to
        // take effect before the check.
        QTest::keyClick(splash, Qt::Key_Escape);
        QTest::mouseClick(splash, Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(SplashWindow::current(), splash);
        QVERIFY(splash->isVisible());
        // The splash ends by itself within five seconds. From here on `splash` must not be used.
        QTRY_VERIFY_WITH_TIMEOUT(SplashWindow::current() == nullptr, 5000);
    }
};

QTEST_MAIN(ShellPartsTest)
#include "shell_parts_test.moc"
