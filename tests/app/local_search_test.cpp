// The local search page in the started main window: the lists as they are filled and
// refilled, the quick search and the keyword search from the page's own widgets (button
// and Enter), the grid and the four fields afterwards, the refusals, and the status line
// painted while a search runs without the event loop, at most every 50 ms.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include "app/grid/local_search_page.h"
#include "app/grid/result_grid.h"
#include "app/shell/main_window.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "support/shell_fixture.h"

using namespace zorvik;

namespace {
// Literals here are UTF-8 and the widgets hold QString, so both sides of a comparison must be
// decoded the same way.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// Recorded messages are compared as GBK bytes, so an expected text has to be converted before it
// can equal one.
std::string g(const char* utf8) { return platform::toGbk(utf8); }
// Gives everything recorded since the last clear(), in order. Comparing the whole vector therefore
// also proves that no further message came up.
std::vector<std::string> shown() { return platform::recordingMessages().messages(); }

// Counts the paint events of one widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    // The text the label held at each paint. A text that was replaced before it could be painted
    // does not appear here.
    QStringList textsPainted;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // The cast is unchecked, so this filter may be installed on a QLabel only. The text is
            // read before the label handles the event, which is the text about to be drawn.
            textsPainted << static_cast<QLabel*>(o)->text();
        }
        // False passes the event on, so the label still paints as usual while it is being counted.
        return false;
    }
};
}  // namespace

// The slots run in the order they are declared and share one window. init() resets the lists, the
// keyword and the messages before each slot, but not the installed result, the view mode or the
// four fields, so a slot that depends on those sets them up itself.
class LocalSearchTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ShellFixture> fixture;
    // Both pointers are borrowed from the fixture: they are set in initTestCase() and must not be
    // used once cleanupTestCase() has reset it.
    MainWindow* w = nullptr;
    LocalSearchPage* page = nullptr;

    // Row 0 is the title row and column 0 the company number, so the first record on a page is row
    // 1 and its name is cell (1, 1).
    QString cell(int r, int c) const { return w->resultGrid()->cellText(r, c); }
    QString field(platform::Field f) const { return w->fieldLabel(f)->text(); }
    // Selects by the visible text, so a test does not depend on the order of the entries. A failed
    // check returns from this helper only, not from the calling slot.
    void choose(QComboBox* list, const char* utf8) {
        const int i = list->findText(u(utf8));
        QVERIFY2(i >= 0, utf8);
        list->setCurrentIndex(i);
    }
    // Index 0 is the "all" entry of the province and major lists. Going back to it also shrinks
    // the city and minor lists to their own "all" entry, so those two need no reset here.
    void resetLists() {
        page->provinceList()->setCurrentIndex(0);
        page->majorList()->setCurrentIndex(0);
        page->rangeList()->setCurrentIndex(0);
        page->keywordBox()->clear();
        platform::recordingMessages().clear();
    }

  private slots:
    void initTestCase() {
        testing::keepAdvertisementsLocal();
        fixture = std::make_unique<testing::ShellFixture>(95);
        // The window is taken from the fixture only after start() has returned 0.
        QCOMPARE(fixture->start(), 0);
        w = &fixture->window();
        page = w->localSearchPage();
        QVERIFY(page != nullptr);
        w->show();
        // Clicks, focus and the paint counts below need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanupTestCase() { fixture.reset(); }
    void init() { resetLists(); }

    void listsAfterStart() {
        // The count includes the "all" entry at index 0, so 34 names follow it. The other lists
        // are counted the same way.
        QCOMPARE(page->provinceList()->count(), 35);
        QCOMPARE(page->provinceList()->currentText(), u("所有省份"));
        QCOMPARE(page->cityList()->count(), 1);
        QCOMPARE(page->cityList()->currentText(), u("所有城市"));
        QCOMPARE(page->majorList()->count(), 3);
        QCOMPARE(page->majorList()->currentText(), u("所有行业大类"));
        QCOMPARE(page->majorList()->itemText(1), u("电子电工"));
        QCOMPARE(page->minorList()->count(), 1);
        QCOMPARE(page->minorList()->currentText(), u("所有行业小类"));
        QCOMPARE(page->rangeList()->count(), 6);
        QCOMPARE(page->rangeList()->currentText(), u("主营产品或服务"));
        QCOMPARE(page->rangeList()->itemText(5), u("传真号码"));
        QVERIFY(page->keywordBox()->text().isEmpty());
    }

    void choosingAProvinceOrMajorRefillsItsSecondList() {
        choose(page->provinceList(), "广东");
        // "所有城市" at index 0 and 21 more entries, the last of them at index 21.
        QCOMPARE(page->cityList()->count(), 22);
        QCOMPARE(page->cityList()->currentText(), u("所有城市"));
        QCOMPARE(page->cityList()->itemText(21), u("广东其它城市"));
        choose(page->provinceList(), "北京");
        // Down from 22 to 1: the refill replaces the old cities instead of adding to them.
        QCOMPARE(page->cityList()->count(), 1);
        choose(page->majorList(), "电子电工");
        QCOMPARE(page->minorList()->count(), 2);
        QCOMPARE(page->minorList()->itemText(1), u("集成电路"));
        QCOMPARE(page->minorList()->currentIndex(), 0);
        page->majorList()->setCurrentIndex(0);
        QCOMPARE(page->minorList()->count(), 1);
        QCOMPARE(page->minorList()->currentText(), u("所有行业小类"));
    }

    void quickSearchWithoutAConditionIsRefused() {
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        QCOMPARE(shown(), std::vector<std::string>{g("请选择搜索条件！")});
        // The refused search still leaves the view mode at search result, although the grid keeps
        // the whole database: 95 records at 30 a page make 4 pages.
        QCOMPARE(fixture->window().workspace().database().viewMode(), int(kViewSearchResult));
        QCOMPARE(w->pageCountBox()->text(), u("4"));  // the whole database still shown
    }

    void quickSearchShowsTheIntersectionAndWritesTheFields() {
        choose(page->provinceList(), "广东");
        choose(page->majorList(), "电子电工");
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        QVERIFY(shown().empty());
        // 50 hits fill one page of 30 and one of 20, hence the page count of 2 below.
        QCOMPARE(field(platform::Field::resultCount), u(" 50 "));
        QCOMPARE(field(platform::Field::condition), u("'广东+所有城市+电子电工+所有行业小类'"));
        // The time differs from run to run, so only its form is checked: digits, a point and
        // exactly three decimals between two spaces.
        QVERIFY2(QRegularExpression(u("^ \\d+\\.\\d{3} $"))
                     .match(field(platform::Field::elapsed))
                     .hasMatch(),
                 qPrintable(field(platform::Field::elapsed)));
        QCOMPARE(field(platform::Field::statusLine), u("搜索完成!"));
        QCOMPARE(w->pageCountBox()->text(), u("2"));
        QCOMPARE(w->pageBox()->text(), u("1"));
        QCOMPARE(cell(1, 0), QString::number(fixture->records()[0].recordNo));
        QCOMPARE(cell(30, 1), u("公司29"));
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        // Row 20 of page 2 is hit 30 + 20 = 50, which is index 49. The rows after it are empty and
        // show 0 as their number.
        QCOMPARE(cell(20, 1), u("公司49"));
        QCOMPARE(cell(21, 0), u("0"));

        // A city narrows the region.
        choose(page->cityList(), "广州");
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        QCOMPARE(field(platform::Field::resultCount), u(" 10 "));  // 40..59 with 0..49
        // Page 2 was showing before this search, so finding the first hit in row 1 also proves
        // that a new result starts at its first page.
        QCOMPARE(cell(1, 1), u("公司40"));
        QCOMPARE(field(platform::Field::condition), u("'广东+广州+电子电工+所有行业小类'"));

        // Nothing found: the grid and the fields stay.
        choose(page->provinceList(), "北京");
        // The major is already selected, so this changes nothing. The minor list keeps its
        // entries, and only the next line narrows the search.
        choose(page->majorList(), "电子电工");
        choose(page->minorList(), "集成电路");
        platform::recordingMessages().clear();
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        QCOMPARE(shown(), std::vector<std::string>{g("无相关搜索结果！")});
        QCOMPARE(cell(1, 1), u("公司40"));
        QCOMPARE(field(platform::Field::resultCount), u(" 10 "));
    }

    void keywordSearchNarrowsTheResultsFromButtonAndEnter() {
        choose(page->provinceList(), "广东");
        choose(page->majorList(), "电子电工");
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        // The starting set for the keyword: each keyword search below works on the result shown,
        // going from 50 to 11 to 1.
        QCOMPARE(field(platform::Field::resultCount), u(" 50 "));

        page->rangeList()->setCurrentIndex(2);  // 公司名称
        page->keywordBox()->setText(u("公司1"));
        // Return must reach the keyword box itself, since elsewhere on the page the key does
        // nothing.
        page->keywordBox()->setFocus();
        QTest::keyClick(page->keywordBox(), Qt::Key_Return);
        QVERIFY(shown().empty());
        QCOMPARE(field(platform::Field::resultCount), u(" 11 "));  // 公司1, 公司10..19
        // The keyword is appended to the condition of the quick search it narrowed.
        QCOMPARE(field(platform::Field::condition),
                 u("'广东+所有城市+电子电工+所有行业小类+公司1'"));
        QCOMPARE(cell(1, 1), u("公司1"));
        QCOMPARE(cell(2, 1), u("公司10"));
        QCOMPARE(cell(11, 1), u("公司19"));
        QCOMPARE(cell(12, 0), u("0"));
        QCOMPARE(w->pageCountBox()->text(), u("1"));
        // Return started the search and did not close the window.
        QVERIFY(w->isVisible());

        // Narrowing again by the button.
        page->keywordBox()->setText(u("公司15"));
        QTest::mouseClick(page->keywordSearchButton(), Qt::LeftButton);
        // 公司15 is one of the eleven hits left by the search before, so exactly one remains.
        QCOMPARE(field(platform::Field::resultCount), u(" 1 "));
        QCOMPARE(cell(1, 1), u("公司15"));

        // No match leaves everything as it was.
        page->keywordBox()->setText(u("XYZ"));
        QTest::mouseClick(page->keywordSearchButton(), Qt::LeftButton);
        QCOMPARE(shown(), std::vector<std::string>{g("无相关搜索结果！")});
        QCOMPARE(cell(1, 1), u("公司15"));
    }

    void keywordSearchRefusals() {
        // Leaves the search result of an earlier slot, because the first refusal appears only
        // while the whole database is browsed.
        QTest::mouseClick(w->browseAllButton(), Qt::LeftButton);
        // Browsing may itself record a message when the whole database is already shown.
        platform::recordingMessages().clear();
        page->keywordBox()->setText(u("公司"));
        QTest::mouseClick(page->keywordSearchButton(), Qt::LeftButton);
        QCOMPARE(shown(), std::vector<std::string>{g("请先搜索省市、行业数据！")});

        choose(page->provinceList(), "广东");
        // With a search result in place the first refusal no longer applies, so the empty box is
        // the only reason left to refuse.
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        platform::recordingMessages().clear();
        page->keywordBox()->clear();
        page->keywordBox()->setFocus();
        // Key_Enter is the keypad key. The test above uses Key_Return, so both keys are covered.
        QTest::keyClick(page->keywordBox(), Qt::Key_Enter);
        QCOMPARE(shown(), std::vector<std::string>{g("请输入搜索内容！")});
    }

    void enterAndEscapeElsewhereOnThePageDoNothing() {
        const QString before = cell(1, 0);
        for (QWidget* t :
             std::initializer_list<QWidget*>{page->provinceList(), page->quickSearchButton(),
                                             page->keywordSearchButton(), page->rangeList()}) {
            t->setFocus();
            QTest::keyClick(t, Qt::Key_Return);
            QTest::keyClick(t, Qt::Key_Escape);
        }
        // Any search started by a key would show up here: with all lists reset and the box empty,
        // both the quick search and the keyword search answer with a message.
        QVERIFY(shown().empty());
        QVERIFY(page->isVisible());
        QVERIFY(w->isVisible());
        QCOMPARE(cell(1, 0), before);
    }

    // The first percentage of a search is painted before the command returns to the event
    // loop, the rest of a short search only afterwards (painting each of them at once cost
    // more than the search); the label ends with "搜索完成!".
    void statusLineShowsTheFirstPercentageAtOnce() {
        QTest::mouseClick(w->browseAllButton(), Qt::LeftButton);
        choose(page->provinceList(), "北京");  // 35 records
        QTest::mouseClick(page->quickSearchButton(), Qt::LeftButton);
        // Clears the pending paints of the quick search before counting starts, and lets the event
        // loop run so that the next text may be painted at once.
        QCoreApplication::processEvents();
        PaintCounter counter;
        QLabel* status = w->fieldLabel(platform::Field::statusLine);
        status->installEventFilter(&counter);
        page->rangeList()->setCurrentIndex(1);  // 公司地址
        page->keywordBox()->setText(u("测试路"));
        QTest::mouseClick(page->keywordSearchButton(), Qt::LeftButton);
        // A copy taken before the event loop runs again, so it holds only what was painted inside
        // the click. The counter goes on collecting afterwards.
        const QStringList duringTheCommand = counter.textsPainted;
        QCoreApplication::processEvents();
        status->removeEventFilter(&counter);
        // (0% was the last percentage of the quick search before, so it is not written again.)
        QVERIFY2(!duringTheCommand.isEmpty() && duringTheCommand.first() == u("搜索进度: 2%"),
                 qPrintable(duringTheCommand.join(u("|"))));
        // Painting every step of 35 records would come near 35 texts. The bound stays below that
        // but leaves room for a slow machine on which 50 ms pass several times.
        QVERIFY2(duringTheCommand.size() < 30, qPrintable(duringTheCommand.join(u("|"))));
        QCOMPARE(counter.textsPainted.last(), u("搜索完成!"));
        QCOMPARE(status->text(), u("搜索完成!"));
        QCOMPARE(field(platform::Field::resultCount), u(" 35 "));
    }

    // A text is painted at once when the last immediate paint is 50 ms old or the event
    // loop has run since; otherwise the label holds it for the event loop to paint.
    void fieldPaintsAtOnceAtMostEveryFiftyMilliseconds() {
        QCoreApplication::processEvents();
        PaintCounter counter;
        QLabel* status = w->fieldLabel(platform::Field::statusLine);
        status->installEventFilter(&counter);
        // The last argument asks for an immediate paint. Here it is granted because the event loop
        // has just run.
        w->setFieldText(platform::Field::statusLine, u("一"), true);
        w->setFieldText(platform::Field::statusLine, u("二"), true);
        // 二 came within 50 ms of 一, so the label holds it but has not drawn it.
        QCOMPARE(counter.textsPainted, QStringList({u("一")}));
        QCOMPARE(status->text(), u("二"));
        QThread::msleep(60);  // no event loop: the time alone allows the next immediate paint
        w->setFieldText(platform::Field::statusLine, u("三"), true);
        // 二 is missing for good: 三 replaced it in the label before the event loop could paint it.
        QCOMPARE(counter.textsPainted, QStringList({u("一"), u("三")}));
        w->setFieldText(platform::Field::statusLine, u("四"), true);
        QCOMPARE(counter.textsPainted.size(), 2);
        QCoreApplication::processEvents();  // paints 四, and the next text may be painted at once
        QCOMPARE(counter.textsPainted.last(), u("四"));
        w->setFieldText(platform::Field::statusLine, u("五"), true);
        // Painted at once although 50 ms may not have passed since 三, because the event loop ran
        // in between.
        QCOMPARE(counter.textsPainted.last(), u("五"));
        status->removeEventFilter(&counter);
    }
};

// The class is declared in this source file, so the moc output has to be included below for its
// slots to be found.
QTEST_MAIN(LocalSearchTest)
#include "local_search_test.moc"
