#pragma once
// The team's customer store: categories, filed companies and every version of every
// marketing record in the team's PostgreSQL database, the user's local files kept as the
// copy the program falls back on. Each change carries a unique id and is applied by the
// server once (applied_changes, marketing_versions.change_id).
//
// Online, a change goes to the server first; what the server refuses (a category a
// colleague deleted) is reported and not made locally. When the server cannot be reached
// (at start, or a connection that breaks during a change) the store is offline: changes are
// made on the local files and appended to the offline queue (user/team-queue.log) with their
// ids; the status line says "离线". poll() reconnects, sends the queue in order, removes it
// and takes the team's categories into the local copy.
//
// Colleagues' changes arrive as notifications (LISTEN zorvik_team); poll() reads them.
//
// Threads: user-interface thread only (poll() included; the shell calls it from a timer).
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "crm/customer_store.h"
#include "team/change_queue.h"
#include "team/database_identity.h"
#include "team/pg_connection.h"

namespace zorvik::team {

// A connection the statistics counters hand on from one to the next (team_store.cpp).
struct StatisticsConnectionPark {
    std::mutex mutex;
    std::unique_ptr<PgConnection> connection;  // guarded by mutex
};

// The texts the store shows (GBK).
std::string offlineText();  // "离线"
std::string onlineText();   // "已连接团队"
std::string categoryGoneText(const std::string& category);

class TeamStore : public CustomerStore {
  public:
    // `conninfo` without password; `userFolder` the user/ folder of the local copy;
    // `identity` the local company database, checked against the team's on every connect.
    TeamStore(std::string conninfo, std::string userFolder, DatabaseIdentity identity);
    ~TeamStore() override;

    // Connects (waiting at most a few seconds), sends the queue and takes the team's
    // categories. True online; false offline (the status line says so).
    bool start();
    bool online() const { return conn_.isOpen(); }
    // Reads notifications and, when offline, tries to reconnect (every few seconds, without
    // blocking). True when the categories or marketing records may have changed since the
    // last call (the shell refills what it shows).
    bool poll();
    // Why the last connection failed ("" when none), in libpq's words.
    std::string lastError() const { return lastError_; }
    // True when the team cannot be used by this program (never connects again): its company
    // database differs from the local one, or its schema is newer than this program knows.
    bool identityRefused() const { return identityRefused_; }
    std::string role() const { return role_; }

    int commitCategories(const CategoryChange& change, UserData&& result) override;
    bool loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) override;
    int saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk,
                            int status) override;
    std::vector<MarketingRecord> loadMarketingHistory(std::uint32_t recordNo) override;
    // Online: the team's newest versions, read over a connection of the reader's own;
    // offline: the local journal.
    std::unique_ptr<MarketingBatchReader> marketingBatchReader() override;
    bool namesAuthors() const override { return true; }
    // Call-backs: online read from and sent to the server (the local call-back store kept
    // as the copy); offline read from the copy, changes queued like the others.
    bool loadCallback(std::uint32_t recordNo, CallbackTime& out) override;
    int saveCallback(std::uint32_t recordNo, const CallbackTime& due) override;
    int clearCallback(std::uint32_t recordNo) override;
    std::vector<DueCallback> callbacksDueBy(std::int64_t lastDay) override;
    // Statistics: online counted on the server (team/team_statistics.h); offline from the
    // local journal, every version by this member's role.
    int countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                       MarketingStatistics& out) override;
    std::vector<std::uint32_t> companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                               int status, const std::string& person) override;
    // Online: a counter over a connection of its own; offline: none (the local journal).
    std::unique_ptr<MarketingCounter> marketingCounter() override;

    // Makes the local call-back store hold the team's call-backs. True when it changed.
    bool pullCallbacks();

    // The record numbers of the companies whose marketing records colleagues changed since
    // the last call (from notifications; the shell refreshes an open record dialog).
    std::vector<std::uint32_t> takeChangedRecords();

    // Copies the team's categories into userData() and the local files. True when they differed.
    bool pullCategories();
    // Sends `local` (the categories as they were before joining), its filed companies and
    // every marketing version of the local journal into the team (joining), then takes the
    // team's categories and call-backs. Versions keep ids derived from role and journal place, so
    // joining twice brings nothing twice. False when the connection failed on the way. `callbacks`
    // (the local call-backs before joining) are brought in the same way.
    bool uploadLocalData(const UserData& local, std::uint32_t recordTotal,
                         const std::vector<DueCallback>& callbacks = {});
    // The number of changes waiting in the offline queue.
    std::size_t queuedChanges() const { return queue_.readAll().size(); }

  private:
    enum class Sent { applied, refused, lost };
    struct Busy {
        int& depth;
        explicit Busy(int& d) : depth(d) { ++depth; }
        ~Busy() { --depth; }
    };
    Sent send(const TeamChange& change, std::string& outcome, long long* versionId = nullptr,
              bool* cameSecond = nullptr);
    bool connectNow();
    // Appends to the offline queue; when that fails the user is told and false returned.
    bool queueChange(const TeamChange& change);
    void goOffline();
    bool afterConnect();
    bool flushQueue();
    void refusedMessage(const TeamChange& change, const std::string& outcome);
    int sendCallback(std::uint32_t recordNo, const std::string& dueText);
    bool holdsRecord(std::uint32_t recordNo) const;

    std::string conninfo_;
    std::shared_ptr<StatisticsConnectionPark> statisticsPark_ =
        std::make_shared<StatisticsConnectionPark>();
    std::string userFolder_;
    DatabaseIdentity identity_;
    PgConnection conn_;
    ChangeQueue queue_;
    std::string lastError_;
    std::string role_;
    bool identityRefused_ = false;
    bool connecting_ = false;
    bool changedSincePoll_ = false;
    int busy_ = 0;  // operations in progress (poll does nothing underneath one)
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::map<std::uint32_t, long long>
        seenVersion_;                            // newest version id each company was shown with
    std::vector<std::uint32_t> changedRecords_;  // colleagues' new versions, not yet taken
};

}  // namespace zorvik::team
