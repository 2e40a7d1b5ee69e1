/*
 * Shows counted marketing calls as stacked bars, a pie and a table, and lists the companies behind
 * a clicked bar or slice. New numbers enter through install(), which replaces stats_; regroup()
 * derives grouped_ and table_ from it for the bars and the table, while fillPie() reads stats_
 * directly, so a new grouping needs no new count. When the store hands out a MarketingCounter,
 * counts and bar lists run on detached threads, and their results come back through the shared
 * Mailbox as calls queued to the window's thread; otherwise they run in place. Bar, person and
 * category indexes all refer to the current stats_, so the lists and bars must be refilled
 * whenever it changes.
 */
#include "app/statistics/marketing_statistics_window.h"

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "app/qt/command_result_display.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/statistics/statistics_axes.h"
#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/statistics_commands.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// One colour per status, in status order: grey for not called, green for reached, warm
// colours for numbers that are wrong or dead, cool ones for no answer.
const QColor kStatusColours[kMarketingStatusCount] = {
    QColor(0xa0, 0xa0, 0xa0), QColor(0x2e, 0x9d, 0x4a), QColor(0xd6, 0x45, 0x3d),
    QColor(0xe8, 0x8a, 0x2c), QColor(0x8e, 0x6b, 0xc9), QColor(0x7a, 0x3b, 0x2e),
    QColor(0x3b, 0x7d, 0xd8), QColor(0x4c, 0xb8, 0xc4), QColor(0xc9, 0xb0, 0x2a)};

// A slice of at least this share of the pie carries its count.
constexpr double kLabelledShare = 0.05;

// The inverse of dayOfDate(): splits a day number into year, month and day for Qt.
QDate dateOfDay(std::int64_t day) {
    int y, m, d;
    civilDateOf(day, y, m, d);
    return QDate(y, m, d);
}

// Turns a date from the edits into the day number that the range check and the store count in.
std::int64_t dayOfDate(const QDate& d) { return dayNumberOf(d.year(), d.month(), d.day()); }

// Push buttons in a QDialog are auto-default unless told otherwise, and then Enter in a date field
// would press one of them.
QPushButton* button(const char* utf8, QWidget* parent) {
    auto* b = new QPushButton(qtLiteral(utf8), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Adds up the calls or companies of all statuses; this is the height of a stacked bar and the base
// of the percentages.
int totalOf(const StatusCounts& counts) {
    int n = 0;
    for (const int c : counts) n += c;
    return n;
}

// The total is tested first because an empty range or category has none to divide by. 100.0 keeps
// the division in floating point: 12 of 40 gives "30.0%".
QString shareText(int n, int total) {
    return total == 0 ? QStringLiteral("0.0%")
                      : QString::number(100.0 * n / total, 'f', 1) + QLatin1Char('%');
}

}  // namespace

// Posts to the window as long as it lives: the destructor clears `window` under the lock, so a
// post never races with its end (Qt drops what is still queued to a deleted object).
struct MarketingStatisticsWindow::Mailbox {
    std::mutex m;
    MarketingStatisticsWindow* window = nullptr;  // guarded by m

    // Called on the worker threads. The lock is held until the call is queued, so the window
    // cannot be destroyed between the null test and invokeMethod().
    void post(Delivery delivery) {
        const std::lock_guard<std::mutex> hold(m);
        if (window == nullptr || !delivery) return;
        MarketingStatisticsWindow* w = window;
        // The window is the context object of the queued call: the delivery runs in the window's
        // own thread, and the raw pointer it captures is used only if the window still exists
        // then.
        QMetaObject::invokeMethod(
            w, [w, delivery = std::move(delivery)] { delivery(*w); }, Qt::QueuedConnection);
    }
};

// Only builds and connects the widgets. Nothing is counted here, so the charts stay empty until
// showRange() or showLast30Days() is called.
MarketingStatisticsWindow::MarketingStatisticsWindow(Workspace& workspace,
                                                     const platform::WindowPorts& ports,
                                                     QWidget* parent)
    : QDialog(parent), ports_(ports), workspace_(workspace), mailbox_(std::make_shared<Mailbox>()) {
    // Set before a thread can be started, since post() drops whatever arrives while this is null.
    mailbox_->window = this;
    setWindowTitle(qtLiteral("营销统计"));
    setFont(dialogFont());

    auto* top = new QHBoxLayout;
    auto* fromLabel = new QLabel(qtLiteral("从(&F):"), this);
    from_ = new QDateEdit(this);
    from_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    from_->setCalendarPopup(true);
    fromLabel->setBuddy(from_);
    auto* toLabel = new QLabel(qtLiteral("到(&T):"), this);
    to_ = new QDateEdit(this);
    to_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    to_->setCalendarPopup(true);
    toLabel->setBuddy(to_);
    auto* groupingLabel = new QLabel(qtLiteral("分组(&G):"), this);
    grouping_ = new QComboBox(this);
    // The order of the entries matters: grouping() reads index 1 as week, 2 as month and anything
    // else as day.
    grouping_->addItems({qtLiteral("按日"), qtLiteral("按周"), qtLiteral("按月")});
    groupingLabel->setBuddy(grouping_);
    byPerson_ = new QCheckBox(qtLiteral("按人员(&P)"), this);
    count_ = button("统计(&R)", this);
    auto* last30 = button("最近30天(&D)", this);
    for (QWidget* w : std::initializer_list<QWidget*>{fromLabel, from_, toLabel, to_, groupingLabel,
                                                      grouping_, byPerson_, count_, last30})
        top->addWidget(w);
    top->addStretch(1);

    charts_ = new QWidget(this);
    auto* chartRow = new QHBoxLayout(charts_);
    chartRow->setContentsMargins(0, 0, 0, 0);
    barChart_ = new QChart;
    barChart_->legend()->setAlignment(Qt::AlignBottom);
    // Without animation a redraw reaches its final state at once, so savePicture() does not catch
    // bars that are still growing.
    barChart_->setAnimationOptions(QChart::NoAnimation);
    barView_ = new QChartView(barChart_, charts_);
    barView_->setRenderHint(QPainter::Antialiasing);
    barView_->setMinimumSize(620, 420);
    barView_->setAccessibleName(qtLiteral("营销记录柱状图"));

    auto* pieColumn = new QWidget(charts_);
    auto* pieLayout = new QVBoxLayout(pieColumn);
    pieLayout->setContentsMargins(0, 0, 0, 0);
    auto* pieChoices = new QHBoxLayout;
    auto* categoryLabel = new QLabel(qtLiteral("类别(&L):"), pieColumn);
    categoryList_ = new QComboBox(pieColumn);
    categoryList_->setMinimumWidth(120);
    categoryLabel->setBuddy(categoryList_);
    auto* personLabel = new QLabel(qtLiteral("人员(&M):"), pieColumn);
    personList_ = new QComboBox(pieColumn);
    personList_->setMinimumWidth(90);
    personLabel->setBuddy(personList_);
    pieChoices->addWidget(categoryLabel);
    pieChoices->addWidget(categoryList_, 1);
    pieChoices->addWidget(personLabel);
    pieChoices->addWidget(personList_, 1);
    pieChart_ = new QChart;
    pieChart_->legend()->hide();  // the legend below names every status with its numbers
    pieChart_->setAnimationOptions(QChart::NoAnimation);
    pieView_ = new QChartView(pieChart_, pieColumn);
    pieView_->setRenderHint(QPainter::Antialiasing);
    pieView_->setMinimumSize(340, 300);
    pieView_->setAccessibleName(qtLiteral("当前营销状态饼图"));
    auto* legendBox = new QWidget(pieColumn);
    auto* legendGrid = new QGridLayout(legendBox);
    legendGrid->setContentsMargins(8, 0, 8, 0);
    legendGrid->setHorizontalSpacing(6);
    legendGrid->setVerticalSpacing(2);
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        auto* swatch = new QLabel(legendBox);
        swatch->setFixedSize(12, 12);
        swatch->setStyleSheet(
            QStringLiteral("background-color: %1; border: 1px solid %2;")
                .arg(kStatusColours[s].name(), kStatusColours[s].darker(130).name()));
        auto* text = new QLabel(legendBox);
        text->setProperty("status", s);
        // Appended in status order, because fillPie() finds the label of a status by its index.
        legend_ << text;
        // Five statuses go below one another, then a second pair of columns begins. Status 7 lands
        // in row 2 with its swatch in column 2 and its text in column 3.
        const int row = s % 5, column = (s / 5) * 2;
        legendGrid->addWidget(swatch, row, column);
        legendGrid->addWidget(text, row, column + 1);
    }
    // Columns 1 and 3 hold the texts; they share the spare width, so the swatches stay next to
    // their names.
    legendGrid->setColumnStretch(1, 1);
    legendGrid->setColumnStretch(3, 1);
    pieLayout->addLayout(pieChoices);
    pieLayout->addWidget(pieView_, 1);
    pieLayout->addWidget(legendBox);
    chartRow->addWidget(barView_, 2);
    chartRow->addWidget(pieColumn, 1);

    // The sets are made once, in status order, and fillBars() only exchanges their values. A set's
    // position in the series is therefore its status, which the click handler below relies on.
    bars_ = new QStackedBarSeries;
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        auto* set = new QBarSet(toQt(marketingStatusName(s)));
        set->setColor(kStatusColours[s]);
        set->setBorderColor(kStatusColours[s].darker(120));
        bars_->append(set);
    }
    barChart_->addSeries(bars_);
    xAxis_ = new QCategoryAxis;
    // A label sits on the end value of its category instead of in the middle of it.
    // layOutBarLabels() uses the bar's index as that value, which puts the label under the centre
    // of the bar.
    xAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    xAxis_->setGridLineVisible(false);
    yAxis_ = new QValueAxis;
    // Ticks are placed at multiples of an interval counted from the anchor 0; fillBars() sets that
    // interval to fit the highest bar.
    yAxis_->setTickType(QValueAxis::TicksDynamic);
    yAxis_->setTickAnchor(0);
    yAxis_->setLabelFormat(QStringLiteral("%d"));
    yAxis_->setMinorTickCount(0);
    yAxis_->setTitleText(qtLiteral("营销记录数"));
    // Both axes and the series must belong to the chart before attachAxis() can join them.
    barChart_->addAxis(xAxis_, Qt::AlignBottom);
    barChart_->addAxis(yAxis_, Qt::AlignLeft);
    bars_->attachAxis(xAxis_);
    bars_->attachAxis(yAxis_);
    // Qt reports the bar's index and the set that was hit; the set's position among the sets gives
    // the status.
    connect(bars_, &QStackedBarSeries::clicked, this, [this](int index, QBarSet* set) {
        showBar(index, static_cast<int>(bars_->barSets().indexOf(set)));
    });
    // The room for labels changes with the window size and with the axis texts themselves. Laying
    // out labels can raise this signal again; the early return in layOutBarLabels() ends that
    // circle.
    connect(barChart_, &QChart::plotAreaChanged, this, [this] { layOutBarLabels(); });
    pie_ = new QPieSeries;
    pieChart_->addSeries(pie_);
    // Statuses without companies get no slice, so a slice's position says nothing about its
    // status. fillPie() stores the status on the slice as a property instead.
    connect(pie_, &QPieSeries::clicked, this,
            [this](QPieSlice* slice) { showSlice(slice->property("status").toInt()); });

    tableView_ = new QTableWidget(this);
    tableView_->setAccessibleName(qtLiteral("营销统计数据表"));
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->verticalHeader()->hide();
    auto* copy = new QShortcut(QKeySequence::Copy, tableView_);
    // Limits Ctrl+C to the table and its children, so that in a date field it still copies the
    // text of that field.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this,
            [this] { QGuiApplication::clipboard()->setText(copiedText()); });

    tabs_ = new QTabWidget(this);
    tabs_->addTab(charts_, qtLiteral("图表(&H)"));
    tabs_->addTab(tableView_, qtLiteral("数据表(&A)"));

    auto* bottom = new QHBoxLayout;
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    export_ = button("导出数据(&X)...", this);
    save_ = button("保存图片(&S)...", this);
    close_ = button("关闭(&C)", this);
    bottom->addWidget(summary_, 1);
    bottom->addWidget(export_);
    bottom->addWidget(save_);
    bottom->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tabs_, 1);
    layout->addLayout(bottom);

    // Connected only after the widgets are filled: adding the first grouping entry above changes
    // the current index and would otherwise call regroup() before the table view exists.
    connect(count_, &QPushButton::clicked, this,
            [this] { showRange(dayOfDate(from_->date()), dayOfDate(to_->date())); });
    connect(last30, &QPushButton::clicked, this, [this] { showLast30Days(); });
    connect(grouping_, &QComboBox::currentIndexChanged, this, [this] { regroup(); });
    connect(byPerson_, &QCheckBox::toggled, this, [this] { regroup(); });
    connect(categoryList_, &QComboBox::currentIndexChanged, this, [this] { fillPie(); });
    connect(personList_, &QComboBox::currentIndexChanged, this, [this] { fillPie(); });
    connect(save_, &QPushButton::clicked, this, [this] { onSave(); });
    connect(export_, &QPushButton::clicked, this, [this] { onExport(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    close_->setFocus();
}

// Both ends are counted, hence 29 and not 30: if today is day 100, the range is 71 to 100.
bool MarketingStatisticsWindow::showLast30Days() {
    const std::int64_t today = chinaToday();
    return showRange(today - 29, today);
}

// A bad range is refused before the store is asked. With a counter, the count is started or put
// off and install() follows from countArrived(); without one, the store counts here and the window
// is redrawn before this returns.
bool MarketingStatisticsWindow::showRange(std::int64_t firstDay, std::int64_t lastDay) {
    switch (checkStatisticsRange(firstDay, lastDay)) {
        case RangeFault::reversed:
            ports_.messages.showMessage(
                platform::toGbk("“到”的日期早于“从”的日期，请改正后再统计。"));
            return false;
        case RangeFault::tooLong:
            ports_.messages.showMessage(platform::toGbk("统计的时间范围最长为 ") +
                                        std::to_string(kMaxStatisticsDays) +
                                        platform::toGbk(" 天，请缩短后再统计。"));
            return false;
        case RangeFault::none:
            break;
    }
    if (std::unique_ptr<MarketingCounter> counter = workspace_.customers().marketingCounter()) {
        // One threaded count runs at a time, and pending_ holds one range. If A is running and B
        // and then C are asked for, C overwrites B, and only C is counted after A.
        if (counting_)
            pending_ = Range{firstDay, lastDay};
        else
            startCount(std::move(counter), Range{firstDay, lastDay});
        return true;
    }
    MarketingStatistics counted;
    // Counted into a local object, so a failure leaves stats_ and everything drawn from it as it
    // was.
    if (workspace_.customers().countMarketing(firstDay, lastDay, counted) != 0) {
        ports_.messages.showMessage(platform::toGbk("统计失败!"));
        return false;
    }
    install(std::move(counted));
    return true;
}

// The mailbox is emptied before the counters are cancelled, so a thread that ends early because of
// the cancel finds no window to post to. Counters already released fail to lock and are skipped.
MarketingStatisticsWindow::~MarketingStatisticsWindow() {
    {
        const std::lock_guard<std::mutex> hold(mailbox_->m);
        mailbox_->window = nullptr;
    }
    for (const std::weak_ptr<MarketingCounter>& running : running_)
        if (const std::shared_ptr<MarketingCounter> counter = running.lock()) counter->cancel();
}

// `work` runs on the new thread and must not touch the window or its members; whatever needs them
// belongs in the Delivery it returns, which runs on the window's thread.
void MarketingStatisticsWindow::runOffTheWindowThread(
    std::unique_ptr<MarketingCounter> counter, std::function<Delivery(MarketingCounter&)> work) {
    // Drops the entries of finished threads, so the list does not grow with each count or bar
    // click.
    std::erase_if(running_, [](const std::weak_ptr<MarketingCounter>& r) { return r.expired(); });
    std::shared_ptr<MarketingCounter> shared(std::move(counter));
    // Kept as a weak reference: the destructor can reach the counter to cancel it, while the
    // thread alone decides how long it lives.
    running_.push_back(shared);
    // Detached: it ends by itself (at once when cancelled) and touches nothing of the window.
    std::thread([shared = std::move(shared), work = std::move(work), mailbox = mailbox_]() mutable {
        Delivery delivery = work(*shared);
        shared.reset();  // parks its connection for the next counter
        mailbox->post(std::move(delivery));
    }).detach();
}

void MarketingStatisticsWindow::startCount(std::unique_ptr<MarketingCounter> counter, Range range) {
    // Stays set until countArrived(), which makes showRange() put a further range into pending_
    // instead of starting a second count.
    counting_ = true;
    summary_->setText(qtLiteral("正在统计 %1 至 %2 ……")
                          .arg(QString::fromStdString(isoDate(range.firstDay)),
                               QString::fromStdString(isoDate(range.lastDay))));
    runOffTheWindowThread(std::move(counter), [range](MarketingCounter& c) -> Delivery {
        // A Delivery is a std::function and must be copyable; the shared pointer lets it carry the
        // numbers without copying them, and lets its non-mutable lambda still move them out on
        // arrival.
        auto counted = std::make_shared<MarketingStatistics>();
        const int result = c.count(range.firstDay, range.lastDay, *counted);
        return [result, counted, range](MarketingStatisticsWindow& w) {
            w.countArrived(result, std::move(*counted), range);
        };
    });
}

void MarketingStatisticsWindow::countArrived(int result, MarketingStatistics&& counted,
                                             Range range) {
    // Cleared before the pending range is handled below. Were it still set, showRange() would put
    // that range back into pending_ with no running count left to take it out.
    counting_ = false;
    if (result != 0) {
        // The server could not answer: the store counts as it does offline, without waiting on
        // the server again.
        counted = MarketingStatistics{};
        // This fallback runs on the window's thread; a failure is reported only if it fails too.
        result =
            workspace_.customers().countMarketingLocally(range.firstDay, range.lastDay, counted);
    }
    if (result == 0)
        install(std::move(counted));
    else
        ports_.messages.showMessage(platform::toGbk("统计失败!"));
    if (pending_) {
        // Taken out before it is counted; left in place, it would be counted again each time a
        // count arrived.
        const Range next = *pending_;
        pending_.reset();
        showRange(next.firstDay, next.lastDay);
    }
}

// Makes `counted` the numbers on display. The order matters: stats_ first, then the category and
// person lists, and then the bars, table and pie, which read those lists and index into stats_.
void MarketingStatisticsWindow::install(MarketingStatistics&& counted) {
    // Read before the move below, after which `counted` can no longer be relied on.
    const std::int64_t firstDay = counted.firstDay, lastDay = counted.lastDay();
    stats_ = std::move(counted);
    // A bar's list asked of the numbers before goes unshown (its person may be another now).
    ++barGeneration_;
    // The outdated list will be dropped by barListed() before it reaches this flag, so it has to
    // be cleared here.
    listing_ = false;
    // Shows the range that was really counted; the user may have changed the dates while a
    // threaded count was running.
    from_->setDate(dateOfDay(firstDay));
    to_->setDate(dateOfDay(lastDay));

    // The choice is kept by position, not by name: index 3 stays chosen if the new list has at
    // least four categories. Otherwise the first one is taken, or -1 when there are none.
    const int keep = categoryList_->currentIndex();
    {
        // Keeps clear() and the refilling from calling fillPie() while the lists do not yet match
        // stats_; fillPie() is called once below instead.
        const QSignalBlocker quiet(categoryList_);
        categoryList_->clear();
        for (const CategoryStatuses& c : stats_.categories) categoryList_->addItem(toQt(c.name));
        categoryList_->setCurrentIndex(keep >= 0 && keep < categoryList_->count()
                                           ? keep
                                           : (categoryList_->count() > 0 ? 0 : -1));
    }
    fillPeople();
    regroup();
    fillPie();
    // Sums the days of the range status by status. Entry 1 is the one the summary reports as 成功联系:
    // with 40 calls, 12 of them there, it shows 40, 12 and 30.0%.
    StatusCounts all{};
    for (const StatusCounts& day : stats_.callsPerDay)
        for (int s = 0; s < kMarketingStatusCount; ++s) all[s] += day[s];
    summary_->setText(qtLiteral("%1 至 %2 共 %3 条营销记录，其中成功联系 %4 "
                                "条（%5）。点击柱或扇区在表格中显示这些公司。")
                          .arg(from_->date().toString(QStringLiteral("yyyy-MM-dd")),
                               to_->date().toString(QStringLiteral("yyyy-MM-dd")))
                          .arg(totalOf(all))
                          .arg(all[1])
                          .arg(shareText(all[1], totalOf(all))));
}

// Refills the person list, keeping the choice by name because a person's index can differ between
// two counts. Entry 0 stands for everyone, so entry n is person n - 1 in stats_.people.
void MarketingStatisticsWindow::fillPeople() {
    const QString keep = personList_->currentIndex() > 0 ? personList_->currentText() : QString();
    const QSignalBlocker quiet(personList_);
    personList_->clear();
    personList_->addItem(qtLiteral("全部人员"));
    for (const std::string& p : stats_.people) personList_->addItem(toQt(p));
    // findText() gives -1 for someone who no longer occurs, and the choice then falls back to
    // everyone.
    const int found = keep.isEmpty() ? 0 : personList_->findText(keep);
    personList_->setCurrentIndex(found > 0 ? found : 0);
}

// Maps the position in the combo box to the enum; the default also covers an index of -1.
Grouping MarketingStatisticsWindow::grouping() const {
    switch (grouping_->currentIndex()) {
        case 1:
            return Grouping::week;
        case 2:
            return Grouping::month;
        default:
            return Grouping::day;
    }
}

// Works from stats_ alone and never asks the store. grouped_ has to come first, since the table by
// periods and the bars are built from it.
void MarketingStatisticsWindow::regroup() {
    grouped_ = groupCalls(stats_, grouping());
    table_ = byPerson_->isChecked() ? tableOfPeople(stats_) : tableOfPeriods(grouped_, grouping());
    fillBars();
    fillTable();
}

// Collects one StatusCounts per bar, with barNames_ in the same order, and then turns them round
// into one column per status, because a bar set holds a single status across all bars.
void MarketingStatisticsWindow::fillBars() {
    const bool people = byPerson_->isChecked();
    std::vector<StatusCounts> values;
    barNames_.clear();
    if (people) {
        // Bars follow the order of stats_.people, so that showBar() can use the bar's index as the
        // person's index.
        for (std::size_t p = 0; p < stats_.people.size(); ++p) {
            values.push_back(stats_.callsOfPerson(static_cast<int>(p)));
            barNames_ << toQt(stats_.people[p]);
        }
    } else {
        values = grouped_.calls;
        int firstYear, m, d, lastYear;
        civilDateOf(stats_.firstDay, firstYear, m, d);
        civilDateOf(stats_.lastDay(), lastYear, m, d);
        // Days and weeks carry the year only when the range touches two different years, where
        // "01-05" alone could be unclear; otherwise the shorter label leaves room for more of
        // them.
        const bool years = firstYear != lastYear;
        for (const StatisticsPeriod& p : grouped_.periods) {
            const QDate date = dateOfDay(p.firstDay);
            if (grouping() == Grouping::month)
                barNames_ << date.toString(QStringLiteral("yyyy-MM"));
            else
                barNames_ << date.toString(years ? QStringLiteral("yyyy-MM-dd")
                                                 : QStringLiteral("MM-dd"));
        }
    }
    const QList<QBarSet*> sets = bars_->barSets();
    int highest = 0;
    // The segments are stacked, so the axis must reach the sum of a bar's statuses: 3, 5 and 2
    // calls need a height of 10, not 5.
    for (const StatusCounts& v : values) highest = std::max(highest, totalOf(v));
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        QList<qreal> column;
        column.reserve(static_cast<qsizetype>(values.size()));
        for (const StatusCounts& v : values) column << v[s];
        // The values are exchanged inside the existing sets, which keeps their colours and their
        // position, and with it their status.
        sets[s]->remove(0, sets[s]->count());
        sets[s]->append(column);
    }
    const IntegerTicks ticks = integerTicks(highest);
    yAxis_->setTickInterval(ticks.step);
    yAxis_->setRange(0, ticks.top);

    static const char* const titles[] = {"每天的营销记录（按营销状态）",
                                         "每周的营销记录（按营销状态，周一至周日）",
                                         "每月的营销记录（按营销状态）"};
    static const char* const axisTitles[] = {"日期", "周（自周一起）", "月份"};
    // Used as an index into both title arrays, so day, week and month must have the values 0, 1
    // and 2 in Grouping.
    const int g = static_cast<int>(grouping());
    barChart_->setTitle(qtLiteral(people ? "每人的营销记录（按营销状态）" : titles[g]));
    xAxis_->setTitleText(qtLiteral(people ? "人员" : axisTitles[g]));
    // Called directly because new names need not change the plot area, and then no signal would
    // bring the labels up to date.
    layOutBarLabels();
}

// Measures the widest name and lets barLabels() decide from the axis length whether the names are
// turned and how many bars to step from one label to the next. Bars without a label are still
// drawn.
void MarketingStatisticsWindow::layOutBarLabels() {
    const int count = static_cast<int>(barNames_.size());
    const QFontMetrics metrics(xAxis_->labelsFont());
    int widest = 0;
    for (const QString& name : barNames_)
        widest = std::max(widest, metrics.horizontalAdvance(name));
    const QRectF plot = barChart_->plotArea();
    // Before the chart has been laid out its plot area is still too small to be of use; the width
    // of the view less 100 pixels then serves as an estimate.
    const int length = plot.width() > 50 ? static_cast<int>(plot.width()) : barView_->width() - 100;
    const BarLabels choice = barLabels(count, widest, metrics.height(), length);

    QStringList wanted;
    // With 10 bars and a step of 3, bars 0, 3, 6 and 9 are named. The step must be at least 1 for
    // the loop to end.
    for (int i = 0; i < count; i += choice.step) wanted << barNames_[i];
    const int angle = choice.turned ? -90 : 0;
    // The labels alone do not show that the number of bars changed: at a step of 3, 10 and 11 bars
    // may carry the same four names, but the axis then has to end at 10.5 instead of 9.5.
    if (wanted == xAxis_->categoriesLabels() && xAxis_->labelsAngle() == angle &&
        xAxis_->max() == count - 0.5)
        return;  // as laid out already (the plot area changes when the labels do)
    // categoriesLabels() returns a copy, so removing labels from the axis does not disturb the
    // loop.
    for (const QString& label : xAxis_->categoriesLabels()) xAxis_->remove(label);
    xAxis_->setStartValue(-0.5);
    for (int i = 0; i < count; i += choice.step) xAxis_->append(barNames_[i], i);
    // Bar i is centred on the value i, so the axis reaches half a unit beyond the first and last
    // bars: 30 bars span -0.5 to 29.5. With no bars, max() keeps the axis one unit wide rather
    // than empty.
    xAxis_->setRange(-0.5, std::max(count, 1) - 0.5);
    xAxis_->setLabelsAngle(angle);
    // Qt would otherwise shorten a label it finds too long and end it with dots.
    xAxis_->setTruncateLabels(false);
}

// A new width may fit more or fewer labels; if it does not, layOutBarLabels() returns without
// touching the axis.
void MarketingStatisticsWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOutBarLabels();
}

void MarketingStatisticsWindow::fillTable() {
    tableView_->clear();
    // The column count has to be set before the header texts, which are only taken for columns
    // that exist.
    tableView_->setColumnCount(static_cast<int>(table_.header.size()));
    tableView_->setRowCount(static_cast<int>(table_.rows.size()));
    QStringList header;
    for (const std::string& h : table_.header) header << toQt(h);
    tableView_->setHorizontalHeaderLabels(header);
    for (int r = 0; r < static_cast<int>(table_.rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(table_.rows[r].size()); ++c) {
            auto* item = new QTableWidgetItem(toQt(table_.rows[r][c]));
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table widget owns the item from here on; the clear() of the next filling deletes
            // it.
            tableView_->setItem(r, c, item);
        }
    tableView_->resizeColumnsToContents();
}

// With nothing selected the text comes from table_ and begins with the header; with a selection it
// comes from the cells of the view and has no header.
QString MarketingStatisticsWindow::copiedText() const {
    const QList<QTableWidgetSelectionRange> ranges = tableView_->selectedRanges();
    QString text;
    if (ranges.isEmpty()) {
        QStringList cells;
        for (const std::string& h : table_.header) cells << toQt(h);
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        for (const std::vector<std::string>& row : table_.rows) {
            cells.clear();
            for (const std::string& c : row) cells << toQt(c);
            text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        return text;
    }
    // The rows and columns that hold a selected cell, in table order; a cell not selected
    // inside them stays empty.
    std::map<int, std::map<int, QString>> rows;
    // Both start outside the table, so the first selected cell sets them. The selection is not
    // empty here, so there is at least one.
    int leftmost = tableView_->columnCount(), rightmost = -1;
    for (const QTableWidgetSelectionRange& range : ranges)
        for (int r = range.topRow(); r <= range.bottomRow(); ++r)
            for (int c = range.leftColumn(); c <= range.rightColumn(); ++c) {
                // A row shorter than the header leaves cells without an item; they are copied as
                // empty.
                const QTableWidgetItem* item = tableView_->item(r, c);
                rows[r][c] = item != nullptr ? item->text() : QString();
                leftmost = std::min(leftmost, c);
                rightmost = std::max(rightmost, c);
            }
    // Rows without a selected cell are left out, while columns in between are kept so the cells
    // stay aligned. Selecting row 1, column 0 and row 3, column 2 gives two lines of three cells.
    for (const auto& [r, cells] : rows) {
        QStringList line;
        for (int c = leftmost; c <= rightmost; ++c) {
            const auto at = cells.find(c);
            line << (at != cells.end() ? at->second : QString());
        }
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QStringList MarketingStatisticsWindow::pieLegendTexts() const {
    QStringList texts;
    for (const QLabel* l : legend_) texts << l->text();
    return texts;
}

// Redraws the pie and its legend for the chosen category and person. The legend is filled for all
// statuses even when no category is chosen, and then shows zeros.
void MarketingStatisticsWindow::fillPie() {
    pie_->clear();
    const int c = categoryList_->currentIndex();
    // Entry 0 of the list is everyone and becomes -1, as companiesOf() is given it; entry 3
    // becomes person 2.
    const int person = personList_->currentIndex() - 1;
    const bool valid = c >= 0 && c < static_cast<int>(stats_.categories.size());
    const StatusCounts counts =
        valid ? stats_.categories[static_cast<std::size_t>(c)].companiesOf(person) : StatusCounts{};
    const int total = totalOf(counts);
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        const int n = counts[s];
        legend_[s]->setText(toQt(marketingStatusName(s)) +
                            QStringLiteral(" %1 (%2)").arg(n).arg(shareText(n, total)));
        // A status without companies keeps its legend line but gets no slice. Past this point
        // total is above zero, so the division below has a valid base.
        if (n == 0) continue;
        QPieSlice* slice = pie_->append(QString::number(n), n);
        slice->setProperty("status", s);
        slice->setColor(kStatusColours[s]);
        // Of 40 companies, a slice of 3 (0.075) carries its number and a slice of 1 (0.025) does
        // not; the legend still gives it.
        slice->setLabelVisible(static_cast<double>(n) / total >= kLabelledShare);
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelColor(Qt::white);
    }
    if (!valid) {
        pieChart_->setTitle(qtLiteral("类别中公司的当前营销状态"));
        return;
    }
    const CategoryStatuses& category = stats_.categories[static_cast<std::size_t>(c)];
    const QString who =
        person >= 0 ? qtLiteral("，%1 设定的").arg(personList_->currentText()) : QString();
    pieChart_->setTitle(qtLiteral("“%1”中公司的当前营销状态（%2 家%3）")
                            .arg(toQt(category.name))
                            .arg(total)
                            .arg(who));
}

// Translates a bar into days and a person. By person, the bar's index is the person and the days
// are the whole range; by period, the bar gives the days and -1 stands for everyone.
void MarketingStatisticsWindow::showBar(int barIndex, int status) {
    if (byPerson_->isChecked()) {
        showBarOf(Range{stats_.firstDay, stats_.lastDay()}, status, barIndex);
        return;
    }
    if (barIndex < 0 || barIndex >= static_cast<int>(grouped_.periods.size())) return;
    const StatisticsPeriod& p = grouped_.periods[static_cast<std::size_t>(barIndex)];
    showBarOf(Range{p.firstDay, p.lastDay}, status, -1);
}

void MarketingStatisticsWindow::showBarOf(Range range, int status, int person) {
    // Raised on the direct path too, so a list still under way for an earlier click cannot replace
    // this one when it arrives.
    const unsigned generation = ++barGeneration_;
    std::unique_ptr<MarketingCounter> counter = workspace_.customers().marketingCounter();
    // An index outside stats_.people also takes the direct path, so it never reaches the lookup of
    // the name below.
    if (!counter || person < -1 || person >= static_cast<int>(stats_.people.size())) {
        listing_ = false;
        showCommandResult(showStatisticsBar(workspace_.database(), workspace_.customers(), stats_,
                                            range.firstDay, range.lastDay, status, person),
                          ports_);
        return;
    }
    listing_ = true;
    // The name is copied for the thread, which must not read stats_: install() may replace it in
    // the meantime.
    const std::string name = person >= 0 ? stats_.people[static_cast<std::size_t>(person)] : "";
    runOffTheWindowThread(
        std::move(counter), [generation, range, status, person, name](MarketingCounter& c) {
            auto called = c.companiesCalled(range.firstDay, range.lastDay, status, name);
            return Delivery([generation, range, status, person,
                             called = std::move(called)](MarketingStatisticsWindow& w) {
                w.barListed(generation, range, status, person, called);
            });
        });
}

void MarketingStatisticsWindow::barListed(unsigned generation, Range range, int status, int person,
                                          const std::optional<std::vector<std::uint32_t>>& called) {
    // install() raises the generation as well, so past this test `person` still refers to the same
    // stats_.people. An outdated list leaves listing_ alone, because the flag then belongs to the
    // newer request.
    if (generation != barGeneration_) return;  // another bar was clicked since
    listing_ = false;
    // Not listed (the server did not answer): the store lists them as it does offline, without
    // waiting on the server again.
    std::vector<std::uint32_t> local;
    // A missing list means there was no answer; an empty one is an answer with no companies and is
    // shown as it is.
    if (!called && person >= -1 && person < static_cast<int>(stats_.people.size()))
        local = workspace_.customers().companiesCalledLocally(
            range.firstDay, range.lastDay, status,
            person >= 0 ? stats_.people[static_cast<std::size_t>(person)] : std::string());
    showCommandResult(
        showStatisticsBar(workspace_.database(), workspace_.customers(), stats_, range.firstDay,
                          range.lastDay, status, person, called ? &*called : &local),
        ports_);
}

// Runs in place without a counter, since it works from stats_ and the database and does not ask
// the customer store. The person index is shifted by one as in fillPie().
void MarketingStatisticsWindow::showSlice(int status) {
    showCommandResult(
        showStatisticsSlice(workspace_.database(), stats_, categoryList_->currentIndex(), status,
                            personList_->currentIndex() - 1),
        ports_);
}

// grab() renders the widget itself and not the screen, so the table's tab may be in front. The
// picture has the present size of the chart area and is PNG whatever the name ends in; an empty
// path is reported as a failure.
bool MarketingStatisticsWindow::savePicture(const QString& path) {
    const QPixmap picture = charts_->grab();
    if (path.isEmpty() || !picture.save(path, "PNG")) {
        ports_.messages.showMessage(platform::toGbk("图片保存失败!"));
        return false;
    }
    return true;
}

// Writes table_ as it is grouped now, in full, whatever is selected in the view.
bool MarketingStatisticsWindow::exportTable(const QString& path) {
    platform::FileError error;
    if (!writeStatisticsCsv(path.toStdString(), table_, error)) {
        ports_.messages.showMessage(platform::toGbk("数据导出失败: ") +
                                    platform::systemReason(error.error));
        return false;
    }
    return true;
}

void MarketingStatisticsWindow::onSave() {
    const QString path = QFileDialog::getSaveFileName(
        this, qtLiteral("保存图片"), qtLiteral("营销统计.png"), qtLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty()) return;  // cancelled
    // The ending is added only when missing, in either case of letters: "a" becomes "a.png", while
    // "b.PNG" stays.
    savePicture(path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                    ? path
                    : path + QStringLiteral(".png"));
}

void MarketingStatisticsWindow::onExport() {
    const QString path = QFileDialog::getSaveFileName(
        this, qtLiteral("导出数据"), qtLiteral("营销统计.csv"), qtLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty()) return;  // cancelled
    exportTable(path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
                    ? path
                    : path + QStringLiteral(".csv"));
}

// The owner's children are searched for an open window, so there is one per owner; without an
// owner a new window is made on each call.
MarketingStatisticsWindow* openMarketingStatistics(Workspace& workspace,
                                                   const platform::WindowPorts& ports,
                                                   QWidget* owner) {
    auto* window = owner != nullptr ? owner->findChild<MarketingStatisticsWindow*>() : nullptr;
    if (window == nullptr) {
        window = new MarketingStatisticsWindow(workspace, ports, owner);
        // Closing deletes the window, and its destructor cancels what still runs. The returned
        // pointer is therefore valid only until the window is closed.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->showLast30Days();
    } else {
        // An open window recounts the range of the numbers it holds, not the dates that may have
        // been typed into its fields since.
        window->showRange(window->statistics().firstDay, window->statistics().lastDay());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace zorvik
