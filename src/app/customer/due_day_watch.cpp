/*
 * Runs a chain of single-shot waits: schedule starts the timer, check compares the UTC+8 day with
 * the stored one, and then schedules the next look. The grid counts as showing the due list only
 * while its record numbers equal those saved by rememberDueList. A day change seen under a modal
 * dialog stays in listPending_ until a later check finds none open.
 */
#include "app/customer/due_day_watch.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/customer/customer_page.h"
#include "app/qt/command_result_display.h"
#include "crm/callback_commands.h"
#include "crm/china_time.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// The longest wait between two looks at the clock: a suspended machine or a clock set
// by hand is noticed within it.
constexpr std::int64_t kLongestWaitMs = 60 * 1000;
// A dialog open over the window is asked again after this long.
constexpr std::int64_t kDialogRetryMs = 1000;

// The time of day is what matters to msecsToNextChinaDay, so the origin of the day number has no
// effect on the wait.
std::int64_t utcMsecsNow() {
    const platform::SystemTime t = platform::utcNow();
    return (dayNumberOf(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
            t.second) *
               1000 +
           t.millisecond;
}

}  // namespace

DueDayWatch::DueDayWatch(CustomerPage* page)
    : QObject(page), page_(page), timer_(new QTimer(this)), day_(chinaToday()) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
    // Qt calls slots in the order they were connected, and the page connected its own in its
    // constructor. The new list is therefore already in the grid when it is remembered here.
    connect(page_->dueButton(), &QPushButton::clicked, this, [this] { rememberDueList(); });
    schedule();
}

std::int64_t DueDayWatch::msecsToNextChinaDay(std::int64_t utcMsecsSinceEpoch) {
    constexpr std::int64_t kDay = 86400 * 1000, kOffset = 8 * 3600 * 1000;
    const std::int64_t local = utcMsecsSinceEpoch + kOffset;
    // The second remainder keeps the value from 0 to below a day for negative times too. For input
    // 0 the local time is 08:00, so 28,800,000 ms have passed and 57,600,000 (16 hours) remain.
    const std::int64_t intoDay = ((local % kDay) + kDay) % kDay;
    return std::max<std::int64_t>(1, kDay - intoDay);
}

void DueDayWatch::schedule() {
    // The extra 20 ms let the timer fire just after midnight rather than on its edge.
    const std::int64_t wait =
        listPending_ ? kDialogRetryMs
                     : std::min(kLongestWaitMs, msecsToNextChinaDay(utcMsecsNow()) + 20);
    timer_->start(static_cast<int>(wait));
}

void DueDayWatch::check() {
    const std::int64_t today = chinaToday();
    if (today != day_) {
        day_ = today;
        // Tested before anything is shown for the new day, while the grid can still match the old
        // list. A request already pending is kept.
        listPending_ = listPending_ || dueListShown();
        page_->refreshDueEntry();
    }
    if (listPending_ && QApplication::activeModalWidget() == nullptr) {
        listPending_ = false;
        // Asked again because the grid may have changed while the dialog was open; another result
        // set must not be replaced.
        if (dueListShown()) {
            showCommandResult(
                showDueCallbacks(page_->workspace().database(), page_->workspace().customers(),
                                 page_->workspace().currentCategory()),
                page_->ports());
            rememberDueList();
        }
    }
    schedule();
}

void DueDayWatch::rememberDueList() {
    dueShown_.clear();
    DatabaseState& db = page_->workspace().database();
    if (db.viewMode() != kViewCustomerCategory) return;
    for (int i = 0; i < db.resultCount(); ++i) dueShown_.push_back(db.locatorAt(i)->recordNo);
}

// The order counts as well: the same records in another order are not taken for the due list.
bool DueDayWatch::dueListShown() {
    DatabaseState& db = page_->workspace().database();
    if (db.viewMode() != kViewCustomerCategory ||
        db.resultCount() != static_cast<int>(dueShown_.size()))
        return false;
    for (int i = 0; i < db.resultCount(); ++i)
        if (db.locatorAt(i)->recordNo != dueShown_[static_cast<std::size_t>(i)]) return false;
    return true;
}

}  // namespace zorvik
