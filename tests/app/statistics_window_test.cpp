// The window "营销统计" as a manager reads it: at 1, 30, 60 and 400 days the pie's legend
// names every status with its count and share (and its texts are whole in the saved
// picture), slices of at least 5 % carry their count, the y axis counts in whole numbers
// with no label twice, the date labels never overlap and show the year when the range
// spans years; a reversed range is refused with a message and the dates stay; grouping by
// week and month and by person regroups the bars and the table without recounting; the
// table is copied and exported as the numbers it shows.
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "app/qt/qt_text.h"
#include "app/statistics/marketing_statistics_window.h"
#include "app/statistics/statistics_axes.h"
#include "crm/category_operations.h"
#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/statistics_table.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

void setUtc(int year, int month, int day, int hour) {
    platform::SystemTime t;
    t.year = year, t.month = month, t.day = day, t.hour = hour;
    platform::setClockOverride([t] { return t; });
}

// The labels a value axis writes: from its minimum by its interval up to its maximum.
QStringList valueLabels(const QValueAxis* axis) {
    QStringList labels;
    for (double v = axis->min(); v <= axis->max() + 1e-9; v += axis->tickInterval())
        labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                    static_cast<int>(v));
    return labels;
}

}  // namespace

class StatisticsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();
    platform::WindowPorts ports() { return {messages_, platform::fields(), platform::urlOpener()}; }
    const std::int64_t today_ = dayNumberOf(2026, 12, 18);

    std::uint32_t no(int i) const { return db_->records()[i].recordNo; }

  private slots:
    void initTestCase() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(40));
        QVERIFY(db_->opened());
        // One to six calls on each of the last 400 days, companies 0..29.
        std::mt19937 random(9);
        for (std::int64_t day = today_ - 399; day <= today_; ++day) {
            int y, m, d;
            civilDateOf(day, y, m, d);
            const int calls = 1 + static_cast<int>(random() % 6);
            for (int c = 0; c < calls; ++c) {
                setUtc(y, m, d, 1 + static_cast<int>(random() % 14));  // 09:00 .. 22:00 UTC+8
                QCOMPARE(db_->workspace().marketing().save(no(random() % 30), "x", random() % 9),
                         0);
            }
        }
        // 重要客户: 20 companies; company 0 last saved at 成功联系, 1..19 as the draw left them.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(classifyRecord(db_->workspace().userData(), db_->workspace().customers(),
                                    RecordLocator{no(i), db_->records()[i].fileOffset, 0, 1},
                                    gbk("重要客户"), platform::messages()),
                     0);
        setUtc(2026, 12, 18, 2);
        QCOMPARE(db_->workspace().marketing().save(no(0), "x", 1), 0);
    }

    void cleanupTestCase() {
        platform::setClockOverride({});
        db_.reset();
    }

    void init() { messages_.clear(); }

    void theChartsFollowTheirRulesAtEveryRange_data() {
        QTest::addColumn<int>("days");
        QTest::newRow("1 day") << 1;
        QTest::newRow("30 days") << 30;
        QTest::newRow("60 days") << 60;
        QTest::newRow("400 days") << 400;
    }

    void theChartsFollowTheirRulesAtEveryRange() {
        QFETCH(int, days);
        MarketingStatisticsWindow window(db_->workspace(), ports());
        window.resize(1100, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.showRange(today_ - days + 1, today_));
        QCoreApplication::processEvents();
        const MarketingStatistics& s = window.statistics();

        // The pie of 重要客户: a legend line per status with count and share.
        QCOMPARE(window.categoryList()->currentText(), qt("重要客户"));
        const StatusCounts counts = s.categories[0].companies;
        int total = 0;
        for (const int n : counts) total += n;
        QCOMPARE(total, 20);
        QStringList want;
        for (int st = 0; st < 9; ++st)
            want << toQt(marketingStatusName(st)) +
                        QStringLiteral(" %1 (%2%)")
                            .arg(counts[st])
                            .arg(QString::number(100.0 * counts[st] / total, 'f', 1));
        QCOMPARE(window.pieLegendTexts(), want);
        for (QPieSlice* slice : window.pieSeries()->slices()) {
            const int n = static_cast<int>(slice->value());
            QCOMPARE(slice->label(), QString::number(n));
            QCOMPARE(slice->isLabelVisible(), n * 20 >= total);  // 5 % and more
        }

        // The picture holds the legend whole: every line inside it, none cut short.
        QTemporaryDir out;
        QVERIFY(window.savePicture(out.path() + QStringLiteral("/chart.png")));
        const QImage picture(out.path() + QStringLiteral("/chart.png"));
        QVERIFY(!picture.isNull());
        const QRect area(QPoint(0, 0), window.chartsArea()->size());
        for (QLabel* line : window.pieLegendLabels()) {
            const QRect at(line->mapTo(window.chartsArea(), QPoint(0, 0)), line->size());
            QVERIFY2(area.contains(at), qPrintable(line->text()));
            QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->width(),
                     qPrintable(line->text()));
        }

        // The y axis: whole numbers from 0, each once, above the highest bar.
        const QValueAxis* y = window.countAxis();
        QCOMPARE(y->min(), 0.0);
        QVERIFY(y->tickInterval() >= 1 && y->tickInterval() == std::floor(y->tickInterval()));
        const QStringList yLabels = valueLabels(y);
        QCOMPARE(static_cast<int>(QSet<QString>(yLabels.begin(), yLabels.end()).size()),
                 static_cast<int>(yLabels.size()));
        QVERIFY(yLabels.size() <= 8);
        int highest = 0;
        for (int d = 0; d < s.dayCount; ++d) highest = std::max(highest, s.callsOfDay(d));
        QVERIFY(y->max() >= highest);
        QVERIFY(!y->titleText().isEmpty());

        // The date labels: never two on top of each other, the year when the range has two.
        QCategoryAxis* x = window.barLabelAxis();
        QVERIFY(!x->titleText().isEmpty());
        const QStringList labels = x->categoriesLabels();
        QVERIFY(!labels.isEmpty());
        QCOMPARE(QDate::fromString(labels.first(), days == 400 ? "yyyy-MM-dd" : "MM-dd").isValid(),
                 true);
        const QFontMetrics metrics(x->labelsFont());
        const bool turned = x->labelsAngle() != 0;
        for (int i = 1; i < labels.size(); ++i) {
            const double left =
                window.barChart()
                    ->mapToPosition(QPointF(x->endValue(labels[i - 1]), 0), window.barSeries())
                    .x();
            const double right =
                window.barChart()
                    ->mapToPosition(QPointF(x->endValue(labels[i]), 0), window.barSeries())
                    .x();
            const int extent = turned ? metrics.height()
                                      : (metrics.horizontalAdvance(labels[i - 1]) +
                                         metrics.horizontalAdvance(labels[i])) /
                                            2;
            QVERIFY2(right - left >= extent, qPrintable(labels[i]));
        }
        QCOMPARE(window.summaryLabel()->text().left(10), isoDate(today_ - days + 1).c_str());
    }

    void aReversedRangeSaysWhatIsWrongAndKeepsTheDates() {
        MarketingStatisticsWindow window(db_->workspace(), ports());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.showLast30Days());
        window.fromEdit()->setDate(QDate(2026, 12, 10));
        window.toEdit()->setDate(QDate(2026, 12, 1));
        QTest::mouseClick(window.countButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("“到”的日期早于“从”的日期，请改正后再统计。"));
        QCOMPARE(window.fromEdit()->date(), QDate(2026, 12, 10));
        QCOMPARE(window.toEdit()->date(), QDate(2026, 12, 1));
        QCOMPARE(window.statistics().firstDay, today_ - 29);  // the counts shown stay
    }

    void groupingAndPeopleRegroupTheBarsAndTheTable() {
        MarketingStatisticsWindow window(db_->workspace(), ports());
        window.resize(1100, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.showRange(dayNumberOf(2026, 11, 1), today_));  // a Sunday .. a Friday
        const MarketingStatistics& s = window.statistics();
        QCOMPARE(window.groupingList()->currentText(), qt("按日"));
        QCOMPARE(window.barSeries()->barSets()[0]->count(), 48);

        window.groupingList()->setCurrentIndex(1);  // 按周
        QCOMPARE(window.groupingList()->currentText(), qt("按周"));
        // 11-01 (Sunday) alone, then six weeks from Monday 11-02, the last to 12-18.
        QCOMPARE(window.barSeries()->barSets()[0]->count(), 8);
        const StatisticsTable& weeks = window.table();
        QCOMPARE(static_cast<int>(weeks.rows.size()), 9);
        QCOMPARE(weeks.rows[0][0], gbk("2026-11-01 至 2026-11-01"));
        QCOMPARE(weeks.rows[1][0], gbk("2026-11-02 至 2026-11-08"));
        QCOMPARE(weeks.rows[7][0], gbk("2026-12-14 至 2026-12-18"));
        int week2 = 0;
        for (std::int64_t d = dayNumberOf(2026, 11, 2); d <= dayNumberOf(2026, 11, 8); ++d)
            week2 += s.callsOfDay(static_cast<int>(d - s.firstDay));
        int bars = 0;
        for (QBarSet* set : window.barSeries()->barSets()) bars += static_cast<int>(set->at(1));
        QCOMPARE(bars, week2);
        QCOMPARE(std::stoi(weeks.rows[1][10]), week2);

        // The table on its tab shows the same cells.
        QTableWidget* table = window.tableView();
        QCOMPARE(table->rowCount(), 9);
        QCOMPARE(table->columnCount(), 12);
        QCOMPARE(table->horizontalHeaderItem(10)->text(), qt("合计"));
        QCOMPARE(table->item(8, 0)->text(), qt("合计"));
        QCOMPARE(table->item(1, 10)->text(), QString::number(week2));

        window.groupingList()->setCurrentIndex(2);  // 按月
        QCOMPARE(window.barSeries()->barSets()[0]->count(), 2);
        QCOMPARE(window.table().rows[1][0], std::string("2026-12"));

        // 按人员: one person without a team, the program's user, with every call of the range.
        window.byPersonBox()->setChecked(true);
        QCOMPARE(window.barSeries()->barSets()[0]->count(), 1);
        QCOMPARE(window.barLabelAxis()->categoriesLabels(), QStringList{toQt(localPersonName())});
        QCOMPARE(window.table().rows.size(), 2u);
        QCOMPARE(window.table().rows[0][0], localPersonName());
        // The one person's row holds every call: the same cells as the totals.
        const std::vector<std::string>& mine = window.table().rows[0];
        const std::vector<std::string>& totals = window.table().rows[1];
        QCOMPARE(std::vector<std::string>(mine.begin() + 1, mine.end()),
                 std::vector<std::string>(totals.begin() + 1, totals.end()));
        QCOMPARE(window.personList()->count(), 2);  // 全部人员 and the user
        window.personList()->setCurrentIndex(1);
        QVERIFY(window.pieLegendTexts()[1].startsWith(qt("成功联系 ")));
    }

    void theTableIsCopiedAndExportedAsShown() {
        MarketingStatisticsWindow window(db_->workspace(), ports());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.showRange(today_ - 6, today_));
        window.tabs()->setCurrentIndex(1);
        QTableWidget* table = window.tableView();
        table->setFocus();
        // Nothing selected: the whole table with its header.
        table->clearSelection();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QString whole = QGuiApplication::clipboard()->text();
        QStringList lines = whole.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 9);  // header, 7 days, 合计
        QCOMPARE(lines[0].split(QLatin1Char('\t')).size(), 12);
        QCOMPARE(lines[1].split(QLatin1Char('\t'))[0], QString::fromLatin1(isoDate(today_ - 6)));
        // A selection: those cells only.
        table->setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 table->item(1, 1)->text() + "\t" + table->item(1, 2)->text() + "\n" +
                     table->item(2, 1)->text() + "\t" + table->item(2, 2)->text() + "\n");

        QTemporaryDir out;
        const QString path = out.path() + QStringLiteral("/stats.csv");
        QVERIFY(window.exportTable(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(bytes.toStdString(), statisticsCsv(window.table()));
        const QStringList rows =
            QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows[8].split(QLatin1Char(','))[0], qt("合计"));
        QVERIFY(!window.exportTable(out.path() + QStringLiteral("/none/stats.csv")));
        QVERIFY(messages_.lastMessage().find(gbk("数据导出失败: ")) == 0);
    }

    void axisRulesAsNumbers() {
        // Whole-number ticks: few calls give 0 and 1, never "1, 0, 0, 0".
        const IntegerTicks one = integerTicks(1);
        QCOMPARE(one.step, 1);
        QCOMPARE(one.top, 1);
        const IntegerTicks many = integerTicks(37);
        QCOMPARE(many.step, 10);
        QCOMPARE(many.top, 40);
        QCOMPARE(integerTicks(0).top, 1);
        QVERIFY(integerTicks(123456).top / integerTicks(123456).step <= 7);
        // Labels across while they fit, upright next, then every n-th.
        QCOMPARE(barLabels(10, 30, 12, 600).turned, false);
        QCOMPARE(barLabels(30, 30, 12, 600).turned, true);
        QCOMPARE(barLabels(30, 30, 12, 600).step, 1);
        const BarLabels dense = barLabels(400, 60, 12, 600);
        QVERIFY(dense.turned);
        QVERIFY(600.0 / 400 * dense.step >= 12 + 6);
        QVERIFY(600.0 / 400 * (dense.step - 1) < 12 + 6);
    }
};

QTEST_MAIN(StatisticsWindowTest)
#include "statistics_window_test.moc"
