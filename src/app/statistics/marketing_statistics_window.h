#pragma once
// The window "营销统计" (文件 → 营销统计(&G)...): for a range of days (the last 30 at first)
// the calls stacked by the nine marketing statuses, per day, week (Monday to Sunday) or
// month, or per salesperson ("按人员"), and beside them the current status of the companies
// of one category as a pie, for everyone or for the companies one person set. The numbers
// come from the installed customer store (the local journal, or the team's server), by
// author. The tab "数据表" holds the same numbers as a table with totals, copied with Ctrl+C
// and written as CSV by "导出数据(&X)...". A click on a bar segment or a slice shows those
// companies in the main window's grid. "保存图片(&S)..." writes both charts as a PNG. The
// window is not modal; it recounts when it is opened again or "统计(&R)" is pressed, and
// regroups without recounting. With a store that counts over a network (a team) the count
// and a bar's companies come from threads of their own by queued calls; closing the window
// cancels what still runs there and never waits for it; a count or list the server did not
// answer in time is replaced by the store's local one (CustomerStore::countMarketingLocally),
// with no wait on the network. GUI thread only.
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "crm/customer_store.h"
#include "crm/marketing_statistics.h"
#include "crm/statistics_table.h"
#include "platform/ui_port.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QWidget;

class QCategoryAxis;
class QChart;
class QChartView;
class QPieSeries;
class QStackedBarSeries;
class QValueAxis;

namespace zorvik {

class Workspace;

class MarketingStatisticsWindow : public QDialog {
    Q_OBJECT
  public:
    // Counts with the store in use of `workspace` (asked again at every count), which
    // outlives the window. Shows its messages and the companies of a bar or slice on `ports`.
    MarketingStatisticsWindow(Workspace& workspace, const platform::WindowPorts& ports,
                              QWidget* parent = nullptr);
    // Cancels a count or list still running on its thread (its result is dropped); returns
    // at once.
    ~MarketingStatisticsWindow() override;

    // Counts firstDay .. lastDay (day numbers, UTC+8) and redraws; false when the range is
    // refused (a message says why; the dates stay as the user chose them) or the store cannot
    // count ("统计失败!"). With a store that counts over a network (a team) the count runs
    // on a thread of its own and the window draws it when it arrives (counting() until
    // then; a range asked for meanwhile is counted next); true then means it has started.
    bool showRange(std::int64_t firstDay, std::int64_t lastDay);
    bool counting() const { return counting_; }
    // The last 30 days up to today (UTC+8).
    bool showLast30Days();
    // Writes both charts as a PNG; false (after "图片保存失败!") when it cannot be written.
    bool savePicture(const QString& path);
    // Writes the table as CSV; false (after "数据导出失败: ...") when it cannot.
    bool exportTable(const QString& path);
    // The table's selected cells (all of it, with its header, when none is selected) as
    // lines of tab-separated cells, as Ctrl+C puts them on the clipboard.
    QString copiedText() const;

    // What a click on a bar segment or a slice of the chosen category does. With a team the
    // bar's companies are listed on a thread of their own and shown when they arrive
    // (listing() until then; a later click wins).
    void showBar(int barIndex, int status);
    bool listing() const { return listing_; }
    void showSlice(int status);

    const MarketingStatistics& statistics() const { return stats_; }
    // The bars as they are drawn now (grouping and 按人员 applied).
    const StatisticsTable& table() const { return table_; }
    QStackedBarSeries* barSeries() const { return bars_; }
    QPieSeries* pieSeries() const { return pie_; }
    QCategoryAxis* barLabelAxis() const { return xAxis_; }
    QValueAxis* countAxis() const { return yAxis_; }
    QChart* barChart() const { return barChart_; }
    // The pie's legend: one line per status, "成功联系 12 (30.0%)".
    QStringList pieLegendTexts() const;
    QList<QLabel*> pieLegendLabels() const { return legend_; }
    QComboBox* categoryList() const { return categoryList_; }
    QComboBox* groupingList() const { return grouping_; }
    QCheckBox* byPersonBox() const { return byPerson_; }
    QComboBox* personList() const { return personList_; }
    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QPushButton* countButton() const { return count_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* closeButton() const { return close_; }
    QTableWidget* tableView() const { return tableView_; }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* chartsArea() const { return charts_; }
    QLabel* summaryLabel() const { return summary_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    platform::WindowPorts ports_;
    struct Range {
        std::int64_t firstDay, lastDay;
    };
    struct Mailbox;
    using Delivery = std::function<void(MarketingStatisticsWindow&)>;
    // Runs `work` with `counter` on a thread of its own and hands what it returns to this
    // window by a queued call, as long as the window lives.
    void runOffTheWindowThread(std::unique_ptr<MarketingCounter> counter,
                               std::function<Delivery(MarketingCounter&)> work);
    void install(MarketingStatistics&& counted);
    void startCount(std::unique_ptr<MarketingCounter> counter, Range range);
    void countArrived(int result, MarketingStatistics&& counted, Range range);
    void showBarOf(Range range, int status, int person);
    void barListed(unsigned generation, Range range, int status, int person,
                   const std::optional<std::vector<std::uint32_t>>& called);
    Grouping grouping() const;
    void regroup();
    void fillBars();
    void layOutBarLabels();
    void fillTable();
    void fillPie();
    void fillPeople();
    void onSave();
    void onExport();

    Workspace& workspace_;
    MarketingStatistics stats_;
    std::shared_ptr<Mailbox> mailbox_;
    // The counters at work on other threads (cancelled when the window goes).
    std::vector<std::weak_ptr<MarketingCounter>> running_;
    bool counting_ = false;
    bool listing_ = false;
    unsigned barGeneration_ = 0;    // the newest bar click; older lists are dropped
    std::optional<Range> pending_;  // asked for while counting
    GroupedCalls grouped_;
    StatisticsTable table_;
    QStringList barNames_;  // one per bar, as the labels would be written
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QComboBox* grouping_ = nullptr;
    QCheckBox* byPerson_ = nullptr;
    QPushButton* count_ = nullptr;
    QComboBox* categoryList_ = nullptr;
    QComboBox* personList_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* charts_ = nullptr;
    QChart* barChart_ = nullptr;
    QChart* pieChart_ = nullptr;
    QChartView* barView_ = nullptr;
    QChartView* pieView_ = nullptr;
    QStackedBarSeries* bars_ = nullptr;
    QCategoryAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    QPieSeries* pie_ = nullptr;
    QList<QLabel*> legend_;
    QTableWidget* tableView_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;
};

// 文件 → 营销统计(&G)...: opens the window of `workspace` over `owner`, or recounts and raises
// the one already open. A new window shows on `ports`.
MarketingStatisticsWindow* openMarketingStatistics(Workspace& workspace,
                                                   const platform::WindowPorts& ports,
                                                   QWidget* owner);

}  // namespace zorvik
