/*
 * Keeps one counted snapshot, stats_, and draws everything from it. A recount goes through
 * showRange, which computes a new snapshot, stores it only on success, then rewrites the date
 * boxes, the category list, the bars and the pie from it. Clicks travel the other way: a bar or
 * slice is turned back into day, category and status indices, which are passed on together with
 * the same snapshot. The charts and stats_ must therefore change together. The two series live as
 * long as the window; a recount replaces only their contents and the bar chart's axes.
 */
#include "app/marketing_statistics_window.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPixmap>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/dialog_units.h"
#include "app/qt_text.h"
#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "crm/statistics_commands.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// One colour per status, in status order: grey for not called, green for reached, warm
// colours for numbers that are wrong or dead, cool ones for no answer.
const QColor kStatusColours[kMarketingStatusCount] = {
    QColor(0xa0, 0xa0, 0xa0), QColor(0x2e, 0x9d, 0x4a), QColor(0xd6, 0x45, 0x3d),
    QColor(0xe8, 0x8a, 0x2c), QColor(0x8e, 0x6b, 0xc9), QColor(0x7a, 0x3b, 0x2e),
    QColor(0x3b, 0x7d, 0xd8), QColor(0x4c, 0xb8, 0xc4), QColor(0xc9, 0xb0, 0x2a)};

// The statistics count in day numbers, the date boxes and axis labels need QDate; dayOfDate is the
// way back.
QDate dateOfDay(std::int64_t day) {
    int y, m, d;
    civilDateOf(day, y, m, d);
    return QDate(y, m, d);
}

std::int64_t dayOfDate(const QDate& d) { return dayNumberOf(d.year(), d.month(), d.day()); }

// Push buttons in a QDialog are auto-default, so Enter in a date box could press one of them. Both
// flags are cleared to stop that.
QPushButton* button(const char* utf8, QWidget* parent) {
    auto* b = new QPushButton(qtLiteral(utf8), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

MarketingStatisticsWindow::MarketingStatisticsWindow(QWidget* parent) : QDialog(parent) {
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
    count_ = button("统计(&R)", this);
    auto* last30 = button("最近30天(&D)", this);
    auto* categoryLabel = new QLabel(qtLiteral("类别(&L):"), this);
    categoryList_ = new QComboBox(this);
    categoryList_->setMinimumWidth(140);
    categoryLabel->setBuddy(categoryList_);
    for (QWidget* w :
         std::initializer_list<QWidget*>{fromLabel, from_, toLabel, to_, count_, last30})
        top->addWidget(w);
    top->addStretch(1);
    top->addWidget(categoryLabel);
    top->addWidget(categoryList_);

    // Both chart views sit in this one widget so that savePicture can grab them as a single
    // picture.
    charts_ = new QWidget(this);
    auto* chartRow = new QHBoxLayout(charts_);
    chartRow->setContentsMargins(0, 0, 0, 0);
    barChart_ = new QChart;
    barChart_->setTitle(qtLiteral("每天的营销记录（按营销状态）"));
    barChart_->legend()->setAlignment(Qt::AlignBottom);
    // Without animation a refill is complete at once, so a picture grabbed right after a recount
    // shows the final bars.
    barChart_->setAnimationOptions(QChart::NoAnimation);
    // The view takes ownership of its chart, and the chart owns the series added to it further
    // down.
    barView_ = new QChartView(barChart_, charts_);
    barView_->setRenderHint(QPainter::Antialiasing);
    barView_->setMinimumSize(620, 420);
    pieChart_ = new QChart;
    pieChart_->legend()->setAlignment(Qt::AlignBottom);
    pieChart_->setAnimationOptions(QChart::NoAnimation);
    pieView_ = new QChartView(pieChart_, charts_);
    pieView_->setRenderHint(QPainter::Antialiasing);
    pieView_->setMinimumSize(340, 420);
    chartRow->addWidget(barView_, 2);
    chartRow->addWidget(pieView_, 1);

    // One bar set per status, appended in status order. fillBars and the click handler both rely
    // on a set's position being its status.
    bars_ = new QStackedBarSeries;
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        auto* set = new QBarSet(toQt(marketingStatusName(s)));
        set->setColor(kStatusColours[s]);
        set->setBorderColor(kStatusColours[s].darker(120));
        bars_->append(set);
    }
    barChart_->addSeries(bars_);
    // The signal gives the position along the axis, which is the day's offset from firstDay, and
    // the set, whose position among the sets gives the status.
    connect(bars_, &QStackedBarSeries::clicked, this, [this](int index, QBarSet* set) {
        showBar(index, static_cast<int>(bars_->barSets().indexOf(set)));
    });
    pie_ = new QPieSeries;
    pieChart_->addSeries(pie_);
    // A slice's position is not its status, because fillPie leaves out statuses without companies;
    // the status is read from the property set there.
    connect(pie_, &QPieSeries::clicked, this,
            [this](QPieSlice* slice) { showSlice(slice->property("status").toInt()); });

    auto* bottom = new QHBoxLayout;
    summary_ = new QLabel(this);
    save_ = button("保存图片(&S)...", this);
    close_ = button("关闭(&C)", this);
    bottom->addWidget(summary_, 1);
    bottom->addWidget(save_);
    bottom->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(charts_, 1);
    layout->addLayout(bottom);

    connect(count_, &QPushButton::clicked, this,
            [this] { showRange(dayOfDate(from_->date()), dayOfDate(to_->date())); });
    connect(last30, &QPushButton::clicked, this, [this] { showLast30Days(); });
    // This signal also fires when the list is changed from code, which is why showRange blocks it
    // while refilling.
    connect(categoryList_, &QComboBox::currentIndexChanged, this, [this] { fillPie(); });
    connect(save_, &QPushButton::clicked, this, [this] { onSave(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    close_->setFocus();
}

// Both ends are counted, hence 29: if today is day 100, the range is 71 to 100, which is 30 days.
bool MarketingStatisticsWindow::showLast30Days() {
    const std::int64_t today = chinaToday();
    return showRange(today - 29, today);
}

bool MarketingStatisticsWindow::showRange(std::int64_t firstDay, std::int64_t lastDay) {
    // Counting goes into a local first, so a failure leaves the earlier snapshot and its charts in
    // place.
    MarketingStatistics counted;
    if (computeMarketingStatistics(firstDay, lastDay, counted) != 0) {
        platform::messages().showMessage(platform::toGbk("统计失败!"));
        return false;
    }
    stats_ = std::move(counted);
    // The boxes are set from the counted range, since it may come from the 30-day button or a
    // caller and not from the boxes.
    from_->setDate(dateOfDay(firstDay));
    to_->setDate(dateOfDay(lastDay));

    // The choice is kept by position, not by name. Position 2 stays chosen while there are at
    // least three categories; with two it falls back to 0, and with none to -1. The first fill
    // starts from -1 and so chooses 0.
    const int keep = categoryList_->currentIndex();
    {
        // Clearing and adding items would emit currentIndexChanged and redraw the pie from a
        // half-filled list. The pie is filled once, after the block ends.
        const QSignalBlocker quiet(categoryList_);
        categoryList_->clear();
        for (const CategoryStatuses& c : stats_.categories) categoryList_->addItem(toQt(c.name));
        categoryList_->setCurrentIndex(keep >= 0 && keep < categoryList_->count()
                                           ? keep
                                           : (categoryList_->count() > 0 ? 0 : -1));
    }
    fillBars();
    fillPie();
    int calls = 0;
    for (int d = 0; d < stats_.dayCount; ++d) calls += stats_.callsOfDay(d);
    // The two dates go in through one arg call, which fills %1 and %2; the next call takes the
    // lowest marker left, %3.
    summary_->setText(qtLiteral("%1 至 %2 共 %3 条营销记录（点击柱或扇区在表格中显示这些公司）")
                          .arg(from_->date().toString(QStringLiteral("yyyy-MM-dd")),
                               to_->date().toString(QStringLiteral("yyyy-MM-dd")))
                          .arg(calls));
    return true;
}

void MarketingStatisticsWindow::fillBars() {
    const QList<QBarSet*> sets = bars_->barSets();
    QStringList days;
    int highest = 0;
    for (int d = 0; d < stats_.dayCount; ++d) {
        days << dateOfDay(stats_.firstDay + d).toString(QStringLiteral("MM-dd"));
        // The statuses are stacked, so the axis must reach the day's total and not its largest
        // single status.
        highest = std::max(highest, stats_.callsOfDay(d));
    }
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        QList<qreal> values;
        values.reserve(stats_.dayCount);
        for (int d = 0; d < stats_.dayCount; ++d) values << stats_.callsPerDay[d][s];
        // The sets are emptied and refilled, not replaced, so their order, colours and place in
        // the series stay as the constructor made them.
        sets[s]->remove(0, sets[s]->count());
        sets[s]->append(values);
    }
    // The day labels change with the range, so the axes are built anew. removeAxis hands ownership
    // back, hence the delete; axes() returns its own list, which removal does not disturb.
    for (QAbstractAxis* axis : barChart_->axes()) {
        barChart_->removeAxis(axis);
        delete axis;
    }
    auto* x = new QBarCategoryAxis;
    x->append(days);
    x->setLabelsAngle(-90);
    x->setTruncateLabels(false);
    auto* y = new QValueAxis;
    // With no calls at all the range would be 0 to 0; the floor of 1 keeps the axis from
    // collapsing.
    y->setRange(0, std::max(1, highest));
    y->setLabelFormat(QStringLiteral("%d"));
    // Rounds the range and tick count from the range set just before, so it has to follow
    // setRange.
    y->applyNiceNumbers();
    barChart_->addAxis(x, Qt::AlignBottom);
    barChart_->addAxis(y, Qt::AlignLeft);
    // An axis can be attached to a series only after both have been added to the chart.
    bars_->attachAxis(x);
    bars_->attachAxis(y);
}

void MarketingStatisticsWindow::fillPie() {
    // Clearing comes before the index check, so that without a category the old slices do not
    // remain.
    pie_->clear();
    const int c = categoryList_->currentIndex();
    if (c < 0 || c >= static_cast<int>(stats_.categories.size())) {
        pieChart_->setTitle(qtLiteral("类别中公司的当前营销状态"));
        return;
    }
    const CategoryStatuses& category = stats_.categories[static_cast<std::size_t>(c)];
    int total = 0;
    for (int s = 0; s < kMarketingStatusCount; ++s) {
        const int n = category.companies[static_cast<std::size_t>(s)];
        total += n;
        // Empty statuses get no slice. Counts of 5, 0 and 3 give slices for statuses 0 and 2 and a
        // total of 8; the second slice is at position 1 but carries status 2.
        if (n == 0) continue;
        QPieSlice* slice =
            pie_->append(toQt(marketingStatusName(s)) + QStringLiteral(" %1").arg(n), n);
        slice->setProperty("status", s);
        slice->setColor(kStatusColours[s]);
    }
    pieChart_->setTitle(
        qtLiteral("“%1”中公司的当前营销状态（%2 家）").arg(toQt(category.name)).arg(total));
}

void MarketingStatisticsWindow::showBar(int dayIndex, int status) {
    showStatisticsBar(stats_, dayIndex, status);
}

// The list is filled in the order of stats_.categories, so its current index is also the index
// into the snapshot.
void MarketingStatisticsWindow::showSlice(int status) {
    showStatisticsSlice(stats_, categoryList_->currentIndex(), status);
}

// The format is fixed as PNG whatever the path's ending. An empty path is reported like a failed
// write.
bool MarketingStatisticsWindow::savePicture(const QString& path) {
    const QPixmap picture = charts_->grab();
    if (path.isEmpty() || !picture.save(path, "PNG")) {
        platform::messages().showMessage(platform::toGbk("图片保存失败!"));
        return false;
    }
    return true;
}

void MarketingStatisticsWindow::onSave() {
    const QString path = QFileDialog::getSaveFileName(
        this, qtLiteral("保存图片"), qtLiteral("营销统计.png"), qtLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty()) return;  // cancelled
    // The ending is added only when missing in either case: "week" becomes "week.png", "week.PNG"
    // stays.
    savePicture(path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                    ? path
                    : path + QStringLiteral(".png"));
}

// The open window is found among the owner's children; deletion on close takes it out of them, so
// a later call builds a new one. Without an owner there is nothing to search and each call makes a
// window.
MarketingStatisticsWindow* openMarketingStatistics(QWidget* owner) {
    auto* window = owner != nullptr ? owner->findChild<MarketingStatisticsWindow*>() : nullptr;
    if (window == nullptr) {
        window = new MarketingStatisticsWindow(owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->showLast30Days();
    } else {
        // Recounts the range of the last snapshot, not dates typed since. The last day is
        // inclusive: first day 100 with 30 days ends at 129.
        window->showRange(window->statistics().firstDay,
                          window->statistics().firstDay + window->statistics().dayCount - 1);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace zorvik
