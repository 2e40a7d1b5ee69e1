#pragma once
// The window "营销统计" (文件 → 营销统计(&G)...): for a range of days (the last 30 at first)
// the calls per day stacked by the nine marketing statuses, counted from every entry of the
// journal, and beside it the current status of the companies of one category as a pie. A
// click on a bar segment or a slice shows those companies in the main window's grid.
// "保存图片(&S)..." writes both charts as a PNG. The window is not modal; it recounts when
// it is opened again or "统计(&R)" is pressed. GUI thread only.
#include <QDialog>

#include "crm/marketing_statistics.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QWidget;

class QChart;
class QChartView;
class QPieSeries;
class QStackedBarSeries;

namespace zorvik {

class MarketingStatisticsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit MarketingStatisticsWindow(QWidget* parent = nullptr);

    // Counts firstDay .. lastDay (day numbers, UTC+8) and redraws; false (after "统计失败!")
    // when the journal cannot be read or the range is refused.
    bool showRange(std::int64_t firstDay, std::int64_t lastDay);
    // The last 30 days up to today (UTC+8).
    bool showLast30Days();
    // Writes both charts as a PNG; false (after "图片保存失败!") when it cannot be written.
    bool savePicture(const QString& path);

    // What a click on a bar segment or a slice of the chosen category does.
    void showBar(int dayIndex, int status);
    void showSlice(int status);

    const MarketingStatistics& statistics() const { return stats_; }
    QStackedBarSeries* barSeries() const { return bars_; }
    QPieSeries* pieSeries() const { return pie_; }
    QComboBox* categoryList() const { return categoryList_; }
    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QPushButton* countButton() const { return count_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    QWidget* chartsArea() const { return charts_; }
    QLabel* summaryLabel() const { return summary_; }

  private:
    void fillBars();
    void fillPie();
    void onSave();

    MarketingStatistics stats_;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QPushButton* count_ = nullptr;
    QComboBox* categoryList_ = nullptr;
    QWidget* charts_ = nullptr;
    QChart* barChart_ = nullptr;
    QChart* pieChart_ = nullptr;
    QChartView* barView_ = nullptr;
    QChartView* pieView_ = nullptr;
    QStackedBarSeries* bars_ = nullptr;
    QPieSeries* pie_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};

// 文件 → 营销统计(&G)...: opens the window over `owner`, or recounts and raises the one
// already open.
MarketingStatisticsWindow* openMarketingStatistics(QWidget* owner);

}  // namespace zorvik
