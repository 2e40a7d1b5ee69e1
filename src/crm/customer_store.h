#pragma once
// Where the customer data is kept: one interface, chosen at start. The local store is the
// single-user program (user.dat and the marketing files, nothing else); a team store keeps
// the same data in a shared server and the local files as its copy. The category
// operations and the record dialog call the store in use, which a CustomerStoreSlot holds
// (the workspace's one); with none installed the local store is used, so a program without
// a team behaves exactly as before.
//
// Threads: user-interface thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crm/callback_store.h"
#include "crm/marketing_statistics.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/company_record.h"

namespace zorvik {

// What a category operation changed, besides the resulting UserData.
struct CategoryChange {
    enum class Kind { addCategory, deleteCategory, file, remove };
    Kind kind;
    std::string category;                 // the stored name
    std::vector<RecordLocator> locators;  // file: those appended; remove: the removed one
};

// Reads the newest marketing records of many companies for a long job on a thread of its own
// (an export). Made on the user-interface thread by CustomerStore::marketingBatchReader(),
// then used by that job's thread alone. REQUIRES: while it is in use nothing saves a
// marketing record (the window is held by the job's modal progress dialog).
class MarketingBatchReader {
  public:
    virtual ~MarketingBatchReader() = default;
    // The newest record of each company of `recordNos` that has one, by record number
    // (replacing `out`). False with `error` (UTF-8) when they cannot be read.
    virtual bool readNewest(const std::vector<std::uint32_t>& recordNos,
                            std::map<std::uint32_t, MarketingRecord>& out, std::string& error) = 0;
};

// The reader of the user's own journal through `marketing` (MarketingStore::load of
// crm/marketing_store.h), which outlives the reader.
std::unique_ptr<MarketingBatchReader> makeJournalBatchReader(MarketingStore& marketing);

// Counts the marketing statistics on a thread of its own, so the window never waits on a
// network (a team's server). Made on the user-interface thread by
// CustomerStore::marketingCounter() with the categories of that moment, then used by one
// other thread alone (but cancel); it shares nothing with the store.
class MarketingCounter {
  public:
    virtual ~MarketingCounter() = default;
    // The contract of CustomerStore::countMarketing. -1 also when the server cannot be
    // reached; the caller then counts through the store.
    virtual int count(std::int64_t firstDay, std::int64_t lastDay, MarketingStatistics& out) = 0;
    // The contract of CustomerStore::companiesCalled; nullopt when the server cannot be
    // reached (the caller then asks the store).
    virtual std::optional<std::vector<std::uint32_t>> companiesCalled(std::int64_t firstDay,
                                                                      std::int64_t lastDay,
                                                                      int status,
                                                                      const std::string& person) {
        (void)firstDay, (void)lastDay, (void)status, (void)person;
        return std::nullopt;
    }
    // From any thread, also while count or companiesCalled runs: they end soon (failing) and
    // so does any later call; for a window that goes while its count waits on the server.
    virtual void cancel() {}
};

class CustomerStore {
  public:
    virtual ~CustomerStore() = default;
    // Makes `change` lasting and installs `result` (the categories after it) in the store's
    // UserDataFile. 0 done; -1 nothing changed (the categories untouched; the store has said
    // why when it was a refusal the user must hear about).
    virtual int commitCategories(const CategoryChange& change, UserData&& result) = 0;
    // The newest marketing record of the company; false for none.
    virtual bool loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) = 0;
    // Stores a new version (time of change now). 0 or -1.
    virtual int saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk,
                                    int status) = 0;
    // Every version, newest first.
    virtual std::vector<MarketingRecord> loadMarketingHistory(std::uint32_t recordNo) = 0;
    // A reader of the newest marketing records for a job on another thread (see
    // MarketingBatchReader); the store's own versions. Cheap: it reaches a server only when
    // first used.
    virtual std::unique_ptr<MarketingBatchReader> marketingBatchReader() = 0;
    // True when versions name their author (MarketingRecord::author).
    virtual bool namesAuthors() const { return false; }
    // What saveMarketingRecord had to tell the user besides its result (GBK texts, in order,
    // such as a colleague's version that came first), taken once: the shell shows them after
    // the command returns, so the store never shows a box in the middle of a save. GUI thread.
    virtual std::vector<std::string> takeNotices() { return {}; }
    // The company's call-back; false for none.
    virtual bool loadCallback(std::uint32_t recordNo, CallbackTime& out) = 0;
    // Sets or replaces the company's call-back. 0 or -1.
    virtual int saveCallback(std::uint32_t recordNo, const CallbackTime& due) = 0;
    // Removes the company's call-back (0 also when it had none). 0 or -1.
    virtual int clearCallback(std::uint32_t recordNo) = 0;
    // Every call-back dated `lastDay` (days since 1970-01-01) or earlier, oldest first
    // (time, then record number).
    virtual std::vector<DueCallback> callbacksDueBy(std::int64_t lastDay) = 0;
    // False when the call-backs cannot be had now (their store could not be opened), so
    // that an empty callbacksDueBy means "not known" rather than "none".
    virtual bool callbacksKnown() { return true; }
    // The record numbers of the companies whose newest marketing note holds `textGbk` on a
    // character boundary (crm/note_search.h), in any order. `ok` false when the store could
    // not answer.
    virtual std::vector<std::uint32_t> findNewestNotesContaining(const std::string& textGbk,
                                                                 bool& ok) = 0;
    // The marketing statistics of firstDay .. lastDay (UTC+8 day numbers): every version
    // saved in the range, per author, day and status, and the newest status of the
    // companies of the store's categories (crm/marketing_statistics.h). 0, or -1 with
    // `out` untouched (a refused range, a journal or server that cannot be read).
    virtual int countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                               MarketingStatistics& out) = 0;
    // A counter for another thread when counting waits on a network; nullptr when
    // countMarketing is local and quick (call it on this thread then).
    virtual std::unique_ptr<MarketingCounter> marketingCounter() { return nullptr; }
    // What countMarketing answers when its network cannot: the local count, without waiting
    // on a network (for when a MarketingCounter failed). countMarketing by default.
    virtual int countMarketingLocally(std::int64_t firstDay, std::int64_t lastDay,
                                      MarketingStatistics& out) {
        return countMarketing(firstDay, lastDay, out);
    }
    // The companies with a version of `status` saved firstDay .. lastDay by `person` (GBK;
    // empty: by anyone), each once, in the order of their first such version.
    virtual std::vector<std::uint32_t> companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                                       int status, const std::string& person) = 0;
    // What companiesCalled answers when its network cannot, without waiting on a network (for
    // when a MarketingCounter failed). companiesCalled by default.
    virtual std::vector<std::uint32_t> companiesCalledLocally(std::int64_t firstDay,
                                                              std::int64_t lastDay, int status,
                                                              const std::string& person) {
        return companiesCalled(firstDay, lastDay, status, person);
    }
};

// The user's own files: the UserDataFile's commit, the marketing store and the call-back
// store, unchanged.
class LocalCustomerStore : public CustomerStore {
  public:
    // Keeps the categories in `userData`, the marketing records in `marketing` and the
    // call-backs in `callbacks`, which outlive the store.
    LocalCustomerStore(UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks)
        : userData_(userData), marketing_(marketing), callbacks_(callbacks) {}
    int commitCategories(const CategoryChange& change, UserData&& result) override;
    bool loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) override;
    int saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk,
                            int status) override;
    std::vector<MarketingRecord> loadMarketingHistory(std::uint32_t recordNo) override;
    // The journal's newest versions.
    std::unique_ptr<MarketingBatchReader> marketingBatchReader() override;
    bool loadCallback(std::uint32_t recordNo, CallbackTime& out) override;
    int saveCallback(std::uint32_t recordNo, const CallbackTime& due) override;
    int clearCallback(std::uint32_t recordNo) override;
    std::vector<DueCallback> callbacksDueBy(std::int64_t lastDay) override;
    bool callbacksKnown() override;  // !callbacks.failed()
    // Searches the marketing journal (MarketingStore::recordsWithNewestNoteContaining).
    std::vector<std::uint32_t> findNewestNotesContaining(const std::string& textGbk,
                                                         bool& ok) override;
    // The journal's versions, all by the program's user (localPersonName()).
    int countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                       MarketingStatistics& out) override;
    std::vector<std::uint32_t> companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                               int status, const std::string& person) override;

  private:
    UserDataFile& userData_;
    MarketingStore& marketing_;
    CallbackStore& callbacks_;
};

// Who the program's user is in the statistics without a team: the login name (GBK), or
// "本人" when the system names none.
std::string localPersonName();

// The store in use: the local store of a UserDataFile, or one installed in its place (a
// team's). The workspace holds the program's; a test makes its own.
class CustomerStoreSlot {
  public:
    // The local store keeps its categories in `userData`, its marketing records in
    // `marketing` and its call-backs in `callbacks`, which outlive the slot.
    CustomerStoreSlot(UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks)
        : local_(userData, marketing, callbacks) {}
    CustomerStoreSlot(const CustomerStoreSlot&) = delete;
    CustomerStoreSlot& operator=(const CustomerStoreSlot&) = delete;

    // The installed store, or the local store when none is installed.
    CustomerStore& current() { return installed_ ? *installed_ : local_; }
    // The installed store, or null while the local store is in use.
    CustomerStore* installed() const { return installed_.get(); }
    // Installs `store` in place of the one in use (nullptr: back to the local store).
    // Returns the one it replaces (null for the local store).
    std::unique_ptr<CustomerStore> install(std::unique_ptr<CustomerStore> store);

  private:
    LocalCustomerStore local_;
    std::unique_ptr<CustomerStore> installed_;
};

}  // namespace zorvik
