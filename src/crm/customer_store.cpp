/*
 * Implements the store that works on the user's own files by passing each request to the category
 * data, the marketing journal or the call-back store it refers to. It owns none of the three. What
 * the journal does not say, who made the calls, is filled in from the login name, and the slot at
 * the end swaps another store in or out by moving ownership.
 */
#include "crm/customer_store.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/gbk.h"

namespace zorvik {
namespace {

// Adapts the journal to the batch interface with one load per company. It holds only a reference,
// so the journal must outlive it.
class JournalBatchReader : public MarketingBatchReader {
  public:
    explicit JournalBatchReader(MarketingStore& marketing) : marketing_(marketing) {}
    bool readNewest(const std::vector<std::uint32_t>& recordNos,
                    std::map<std::uint32_t, MarketingRecord>& out, std::string&) override {
        out.clear();
        MarketingRecord m;
        // Companies without a record are left out of the map, and a repeated number only writes
        // the same entry again. The result is true in either case, so callers must look for
        // missing keys.
        for (const std::uint32_t recordNo : recordNos)
            if (marketing_.load(recordNo, m)) out[recordNo] = m;
        return true;
    }

  private:
    MarketingStore& marketing_;
};

}  // namespace

std::unique_ptr<MarketingBatchReader> makeJournalBatchReader(MarketingStore& marketing) {
    return std::make_unique<JournalBatchReader>(marketing);
}

// The description of the change is not needed here: `result` already holds the complete categories
// after it, and that is what gets committed.
int LocalCustomerStore::commitCategories(const CategoryChange&, UserData&& result) {
    return userData_.commit(std::move(result));
}

bool LocalCustomerStore::loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) {
    return marketing_.load(recordNo, out);
}

int LocalCustomerStore::saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk,
                                            int status) {
    return marketing_.save(recordNo, noteGbk, status);
}

std::vector<MarketingRecord> LocalCustomerStore::loadMarketingHistory(std::uint32_t recordNo) {
    return marketing_.history(recordNo);
}

std::unique_ptr<MarketingBatchReader> LocalCustomerStore::marketingBatchReader() {
    return makeJournalBatchReader(marketing_);
}

bool LocalCustomerStore::loadCallback(std::uint32_t recordNo, CallbackTime& out) {
    return callbacks_.load(recordNo, out);
}

int LocalCustomerStore::saveCallback(std::uint32_t recordNo, const CallbackTime& due) {
    return callbacks_.save(recordNo, due);
}

int LocalCustomerStore::clearCallback(std::uint32_t recordNo) { return callbacks_.clear(recordNo); }

std::vector<DueCallback> LocalCustomerStore::callbacksDueBy(std::int64_t lastDay) {
    return callbacks_.dueBy(lastDay);
}

bool LocalCustomerStore::callbacksKnown() { return !callbacks_.failed(); }

int LocalCustomerStore::countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                                       MarketingStatistics& out) {
    return computeMarketingStatistics(marketing_, userData_.data(), firstDay, lastDay, out,
                                      localPersonName());
}

std::vector<std::uint32_t> LocalCustomerStore::companiesCalled(std::int64_t firstDay,
                                                               std::int64_t lastDay, int status,
                                                               const std::string& person) {
    // All versions in the journal count as the user's own, so another person's name gives an empty
    // list without reading it. An empty name means anyone and passes.
    if (!person.empty() && person != localPersonName()) return {};
    return companiesCalledInJournal(marketing_, firstDay, lastDay, status);
}

std::string localPersonName() {
    std::string name;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
    // tested. The name points into `buffer` and is copied out while that exists.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr)
        name = found->pw_name;
    if (name.empty()) return platform::toGbk("本人");
    std::string gbk;
    return platform::tryToGbk(name, gbk) ? gbk : name;
}

std::unique_ptr<CustomerStore> CustomerStoreSlot::install(std::unique_ptr<CustomerStore> store) {
    // Moved out first, since assigning over installed_ would destroy the old store. The caller now
    // owns it, and references taken from current() last only as long as the caller keeps it.
    std::unique_ptr<CustomerStore> previous = std::move(installed_);
    installed_ = std::move(store);
    return previous;
}

std::vector<std::uint32_t> LocalCustomerStore::findNewestNotesContaining(const std::string& textGbk,
                                                                         bool& ok) {
    std::vector<std::uint32_t> found;
    // An empty list means no match only when `ok` is true, so callers must test it first.
    ok = marketing_.recordsWithNewestNoteContaining(textGbk, found);
    return found;
}

}  // namespace zorvik
