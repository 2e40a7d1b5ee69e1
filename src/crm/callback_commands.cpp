/*
 * Joins the customer store's call-backs with the open database and prepares the texts and results
 * the window shows. dueCallbacksToday is the common filter behind the grid view, and the caption
 * functions only format a count they are given. Saving goes to the store in two steps, whose
 * separate outcomes are kept apart so that the user learns which one failed.
 */
#include "crm/callback_commands.h"

#include "crm/category_operations.h"
#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/record_lookup.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {

std::vector<DueCallback> dueCallbacksToday(const DatabaseState& db, CustomerStore& store) {
    std::vector<DueCallback> due = store.callbacksDueBy(chinaToday());
    const std::uint32_t total = db.recordTotal();
    // Without an open database there is no record range to check against, so the list is returned
    // unfiltered.
    if (total == 0 || db.openStatus() != 1) return due;
    std::vector<DueCallback> held;
    held.reserve(due.size());
    // The lower bound is tested first because the subtraction is unsigned and would wrap to a huge
    // value below kFirstRecordNo. With a total of 3, the numbers kFirstRecordNo to kFirstRecordNo
    // + 2 pass.
    for (const DueCallback& c : due)
        if (c.recordNo >= kFirstRecordNo && c.recordNo - kFirstRecordNo < total) held.push_back(c);
    return held;
}

bool dueCallbacksKnown(CustomerStore& store) { return store.callbacksKnown(); }

std::string dueEntryCaption(int dueCount) {
    // A count of 0 is a real answer and is shown as (0); only a negative one becomes a question
    // mark.
    return platform::toGbk("待回访(&V) (") + (dueCount < 0 ? "?" : std::to_string(dueCount)) + ")";
}

std::string dueTodayStatusText(int dueCount) {
    if (dueCount <= 0) return {};
    return platform::toGbk("今天有 ") + std::to_string(dueCount) +
           platform::toGbk(" 家公司待回访。");
}

// Turns the due record numbers into locators and installs them as the current set.
CommandResult showDueCallbacks(DatabaseState& db, CustomerStore& store, CurrentCategory& current) {
    CommandResult shown;
    std::vector<std::uint32_t> numbers;
    for (const DueCallback& c : dueCallbacksToday(db, store)) numbers.push_back(c.recordNo);
    const std::vector<RecordLocator> locators = wholeDatabaseLocatorsOf(db, numbers);
    if (installLocatorsAsCurrentSet(db, locators, kViewCustomerCategory, shown) != 0) {
        shown.code = -1;
        return shown;
    }
    // Done only after the set is installed, so a failure leaves the current category as it was.
    current.forget();
    // Counts the locators installed and not the numbers asked for, so the figure agrees with the
    // set behind the grid.
    shown.setField(platform::Field::resultCount, " " + std::to_string(locators.size()) + " ");
    shown.setField(platform::Field::condition, platform::toGbk("今天及以前待回访的公司"));
    return shown;
}

// The marketing record goes first, and if it fails the call-back is not touched.
MarketingSaveOutcome saveMarketingAndCallback(CustomerStore& store, std::uint32_t recordNo,
                                              const std::string& noteGbk, int status, bool hasDue,
                                              const CallbackTime& due) {
    if (store.saveMarketingRecord(recordNo, noteGbk, status) != 0)
        return MarketingSaveOutcome::failed;
    CallbackTime stored;
    // Four cases follow: a new or changed time is saved, an unwanted one is cleared, and an equal
    // time or none on either side leaves result at 0 without a write.
    const bool hadDue = store.loadCallback(recordNo, stored);
    int result = 0;
    if (hasDue && (!hadDue || !(stored == due)))
        result = store.saveCallback(recordNo, due);
    else if (!hasDue && hadDue)
        result = store.clearCallback(recordNo);
    return result == 0 ? MarketingSaveOutcome::saved : MarketingSaveOutcome::callbackFailed;
}

std::string marketingSaveMessage(MarketingSaveOutcome outcome) {
    switch (outcome) {
        case MarketingSaveOutcome::saved:
            return platform::toGbk("保存成功!");
        case MarketingSaveOutcome::failed:
            return platform::toGbk("保存失败!");
        case MarketingSaveOutcome::callbackFailed:
            return platform::toGbk("回访时间保存失败!");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new outcome lacks its message.
    return {};
}

CallbackTime proposedCallbackTime() {
    CallbackTime t;
    // Adds the day to the running day number before it is split into a date, so month and year
    // ends need no special case: 31 January gives 1 February.
    civilDateOf(chinaToday() + 1, t.year, t.month, t.day);
    t.hour = 9;
    t.minute = 0;
    return t;
}

}  // namespace zorvik
