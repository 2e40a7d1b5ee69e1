// The call-back and statistics shots: the customer page with the companies due shown,
// the record dialog with a call-back set, and the window "营销统计". The first run gives
// a few companies call-backs and spreads calls over the last 30 days in the database
// folder's user files; later runs find them there and add nothing.
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <random>

#include "app/customer/customer_page.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "app/statistics/marketing_statistics_window.h"
#include "crm/callback_store.h"
#include "crm/china_time.h"
#include "crm/marketing_statistics.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "shots.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

QPointer<QWidget> openWindow;  // the window of the previous shot, closed by the next

void closeOpenWindow() {
    if (openWindow != nullptr) delete openWindow.data();
}

// Call-backs for eight companies: three overdue, three today, two later.
void giveCallbacksOnce(const DatabaseState& db, CallbackStore& callbacks) {
    if (!callbacks.all().empty() || db.wholeDatabaseCount() < 40) return;
    const std::int64_t today = chinaToday();
    const int offsets[8] = {-6, -2, -1, 0, 0, 0, 1, 5};
    const int hours[8] = {10, 15, 9, 9, 11, 16, 9, 14};
    for (int i = 0; i < 8; ++i) {
        CallbackTime t;
        civilDateOf(today + offsets[i], t.year, t.month, t.day);
        t.hour = hours[i];
        t.minute = 30 * (i % 2);
        callbacks.save(db.wholeDatabaseLocators()[10 + 3 * i].recordNo, t);
    }
}

// About 25 calls a day over the last 30 days, when the range holds none yet.
void spreadCallsOnce(const DatabaseState& db, const UserDataFile& userData,
                     MarketingStore& marketing) {
    const std::int64_t today = chinaToday();
    MarketingStatistics s;
    if (computeMarketingStatistics(marketing, userData.data(), today - 29, today, s) != 0) return;
    for (int d = 0; d < s.dayCount; ++d)
        if (s.callsOfDay(d) > 0) return;
    const int companies = std::min(db.wholeDatabaseCount(), 400);
    if (companies < 50) return;
    std::mt19937 random(2026);
    // Reached more often than not; wrong and dead numbers, no answer now and then.
    const int weights[9] = {2, 30, 6, 4, 7, 3, 22, 8, 5};
    std::discrete_distribution<int> status(std::begin(weights), std::end(weights));
    for (int d = 0; d < 30; ++d) {
        int y, m, day;
        civilDateOf(today - 29 + d, y, m, day);
        const int weekday =
            static_cast<int>((today - 29 + d + 4) % 7);  // 0 Sunday; day 0 was a Thursday
        const bool weekend = weekday == 0 || weekday == 6;
        const int calls =
            weekend ? 4 + static_cast<int>(random() % 5) : 18 + static_cast<int>(random() % 15);
        for (int c = 0; c < calls; ++c) {
            platform::SystemTime t;
            t.year = y, t.month = m, t.day = day;
            t.hour = 1 + static_cast<int>(random() % 9);  // 09:00 to 17:59 in UTC+8
            t.minute = static_cast<int>(random() % 60);
            platform::setClockOverride([t] { return t; });
            const std::uint32_t no = db.wholeDatabaseLocators()[random() % companies].recordNo;
            marketing.save(no, platform::toGbk("电话回访记录"), status(random));
        }
    }
    platform::setClockOverride({});
}

QWidget* dueListShot(MainWindow& w) {
    closeOpenWindow();
    auto* page = qobject_cast<CustomerPage*>(w.customerPage());
    if (page == nullptr) return nullptr;
    giveCallbacksOnce(w.workspace().database(), w.workspace().callbacks());
    if (page->refreshDueEntry() == 0) return nullptr;
    w.tabs()->setCurrentIndex(1);
    page->dueButton()->click();
    return &w;
}

// The record dialog on the first company of the due list, its call-back ticked.
QWidget* callbackDialogShot(MainWindow& w) {
    closeOpenWindow();
    DatabaseState& db = w.workspace().database();
    const CompanyRecord* page = db.currentPageRecords();
    if (page == nullptr || page[0].recordNo == 0) return nullptr;
    w.workspace().database().setCurrentRecordIndex(0);
    auto* dialog = new RecordDialog(w.workspace(), w.ports(), &w);
    openWindow = dialog;
    dialog->show();
    return dialog;
}

QWidget* statisticsShot(MainWindow& w) {
    closeOpenWindow();
    spreadCallsOnce(w.workspace().database(), w.workspace().userData(), w.workspace().marketing());
    MarketingStatisticsWindow* window = openMarketingStatistics(w.workspace(), w.ports(), &w);
    window->resize(1100, 560);
    openWindow = window;
    return window;
}

}  // namespace

std::vector<Shot> callbackShots() {
    return {
        {QStringLiteral("customer-page-due.png"), dueListShot},
        {QStringLiteral("record-dialog-callback.png"), callbackDialogShot},
        {QStringLiteral("marketing-statistics.png"), statisticsShot},
    };
}

}  // namespace zorvik
