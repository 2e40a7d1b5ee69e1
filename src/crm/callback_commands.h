#pragma once
// The logic behind the call-backs in the window: the list of companies due, the entry
// "待回访(&V) (N)" of the customer page, the start-up line of the status bar, and saving a
// call-back together with the marketing record in the record dialog.
//
// "Due" means a call-back dated today or earlier in UTC+8 (the journal's time), whatever
// its hour: a caller's day is the list of what is due today and what is overdue.
// All texts are GBK. User-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "crm/callback_store.h"
#include "db/command_result.h"
#include "db/database_state.h"

namespace zorvik {

class CurrentCategory;
class CustomerStore;

// The call-backs of `store` due by the end of today (UTC+8), oldest first, of companies the
// open database holds (any number when it is not open yet).
std::vector<DueCallback> dueCallbacksToday(const DatabaseState& db, CustomerStore& store);

// Whether dueCallbacksToday(store) can be believed: false when the store cannot reach its
// call-backs (an empty list then means "not known", not "none").
bool dueCallbacksKnown(CustomerStore& store);

// "待回访(&V) (N)"; "待回访(&V) (?)" for a count below 0, which stands for "not known".
std::string dueEntryCaption(int dueCount);
// "今天有 N 家公司待回访。", or empty when N is 0 (or below: not known).
std::string dueTodayStatusText(int dueCount);

// Shows the due companies in the grid as a category is shown: view mode 3, page 1,
// " %d " in the result field and "今天及以前待回访的公司" as the condition. Filing works on
// them as on a category's companies; `current` is made to name no category, so
// "移除选中的记录(&M)" removes nothing from this list. Hands back the fields and page 1 to
// show; code 0, or -1 with nothing to show when there is no memory (the current set stays).
CommandResult showDueCallbacks(DatabaseState& db, CustomerStore& store, CurrentCategory& current);

// What saving the contact page did.
enum class MarketingSaveOutcome {
    saved,           // "保存成功!"
    failed,          // "保存失败!": nothing was stored
    callbackFailed,  // "回访时间保存失败!": the note and status were stored, the call-back not
};

// "保存(&S)" of the contact page: appends the marketing record, then sets the call-back to
// `due` (when `hasDue`) or clears it, but only when that differs from what is stored, so a
// store that cannot be opened does not fail saves that leave the call-back alone. Both go
// to `store`.
MarketingSaveOutcome saveMarketingAndCallback(CustomerStore& store, std::uint32_t recordNo,
                                              const std::string& noteGbk, int status, bool hasDue,
                                              const CallbackTime& due);
// The message of an outcome (GBK).
std::string marketingSaveMessage(MarketingSaveOutcome outcome);

// The call-back the dialog proposes when the user ticks the box for a company without one:
// tomorrow (UTC+8) at 09:00.
CallbackTime proposedCallbackTime();

}  // namespace zorvik
