#pragma once
// The team's customer store: categories, filed companies and every version of every
// marketing record in the team's PostgreSQL database, the user's local files kept as the
// copy the program falls back on. Each change carries a unique id and is applied by the
// server once (applied_changes, marketing_versions.change_id).
//
// The network is used by a worker thread of the store only, never by its caller. Every change
// is first appended to the offline queue (user/team-queue.log, synced), then sent by the worker
// in order; the caller waits for the server's word at most answerWait() (short enough for the
// window to stay responsive). Answered in time, what the server refuses (a category a colleague
// deleted) is reported and not made locally; not answered in time, or offline, the change is
// made on the local files and stays queued until the server takes it (a refusal then is told
// when it comes). Reads wait the same way and fall back to the local copy. A server that does
// not answer a statement within a few seconds (silent, slow or behind a colleague's lock) is
// given up: the status line says "离线" and the worker tries again every few seconds.
//
// Colleagues' changes arrive as notifications (LISTEN zorvik_team) the worker reads as soon as
// they come; it fetches what changed and calls the wake-up function, and poll() takes it in.
//
// What the store tells the user it shows on the message sink it was handed at construction, and
// the connection's state it writes to the status line of the window fields it was handed (the
// shell hands the window's own; both outlive the store).
//
// Threads: every public function from one thread (the user-interface thread), except that the
// wake-up function is called on the worker's thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "crm/customer_store.h"
#include "platform/ui_port.h"
#include "team/change_queue.h"
#include "team/database_identity.h"
#include "team/pg_connection.h"
#include "team/team_change.h"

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

// What joining brings into the team from the local copy: read on the caller's thread before
// the team store takes the team's categories into that copy, sent by the store's worker.
struct LocalUpload {
    UserData categories;                 // the categories and filed companies before joining
    std::vector<DueCallback> callbacks;  // of companies of the company database
    // Every version of the local journal, oldest first per company.
    std::vector<std::pair<std::uint32_t, MarketingRecord>> versions;
};

// How long a caller waits for the server's answer by default.
inline constexpr std::chrono::milliseconds kAnswerWait{30};
// How long the worker waits for one statement's answer before it gives the server up.
inline constexpr std::chrono::milliseconds kStatementDeadline{2500};

class TeamStore : public CustomerStore {
  public:
    // `conninfo` without password; `userFolder` the user/ folder of the local copy, whose
    // categories `userData` holds (the store installs the team's there) and whose call-backs
    // `callbacks` holds (the store keeps the team's there while it runs);
    // `identity` the local company database, checked against the team's on every connect;
    // `ui` shows the store's messages and `fields` takes its status line (GUI thread only).
    // `marketing` is the local journal, the team's copy (read offline, written on every save).
    // `userData`, `marketing`, `callbacks`, `ui` and `fields` outlive the store's use on the
    // GUI thread (the destructor touches none of them).
    TeamStore(std::string conninfo, std::string userFolder, DatabaseIdentity identity,
              UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks,
              platform::MessageSink& ui, platform::WindowFields& fields);
    // Stops the worker (waiting for the statement it runs, at most the statement deadline).
    ~TeamStore() override;

    // Sets a queue damaged by a crash aside (the user is told which file keeps it) and starts
    // the worker, which connects, sends the queue and takes the team's data; returns at once.
    void startInBackground();
    // startInBackground, then waits for the first connection attempt to end (a few seconds at
    // most) and takes what it brought. True online. For joining and tests.
    bool start();
    // Called on the worker's thread whenever poll() has something to take; must be quick and
    // thread-safe (the shell posts an event to its own thread). An empty function stops it.
    void setWakeup(std::function<void()> wake);
    // The longest a call waits for the server (kAnswerWait unless set).
    void setAnswerWait(std::chrono::milliseconds wait);
    std::chrono::milliseconds answerWait() const { return answerWait_; }

    // Online as of the last call (poll() or an operation).
    bool online() const { return online_; }
    // Takes what the worker brought since the last call: the connection's state (status line),
    // messages for the user, the team's categories and call-backs into the local copy,
    // colleagues' new marketing records. Never waits on the network. True when the categories
    // or marketing records may have changed (the shell refills what it shows).
    bool poll();
    // Why the last connection failed ("" when none), in libpq's words.
    std::string lastError() const { return lastError_; }
    // True when the team cannot be used by this program (never connects again): its company
    // database differs from the local one (or none is recorded), its schema is newer than this
    // program knows, or the login role is no longer in the group.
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
    // On the server (team/team_note_search.h); offline, the local copy of the journal.
    std::vector<std::uint32_t> findNewestNotesContaining(const std::string& textGbk,
                                                         bool& ok) override;
    // Statistics: online counted on the server (team/team_statistics.h); offline from the
    // local journal, every version by this member's role.
    int countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                       MarketingStatistics& out) override;
    std::vector<std::uint32_t> companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                               int status, const std::string& person) override;
    int countMarketingLocally(std::int64_t firstDay, std::int64_t lastDay,
                              MarketingStatistics& out) override;
    std::vector<std::uint32_t> companiesCalledLocally(std::int64_t firstDay, std::int64_t lastDay,
                                                      int status,
                                                      const std::string& person) override;
    // Online: a counter over a connection of its own; offline: none (the local journal).
    std::unique_ptr<MarketingCounter> marketingCounter() override;

    // The record numbers of the companies whose marketing records colleagues changed since
    // the last call (from notifications; the shell refreshes an open record dialog).
    std::vector<std::uint32_t> takeChangedRecords();

    // Sends `local` (the categories as they were before joining), its filed companies and
    // every marketing version of the local journal into the team (joining), then takes the
    // team's categories and call-backs. Versions keep ids derived from role and journal place, so
    // joining twice brings nothing twice. False when the connection failed on the way. `callbacks`
    // (the local call-backs before joining) are brought in the same way. Waits for the worker.
    bool uploadLocalData(const UserData& local, std::uint32_t recordTotal,
                         const std::vector<DueCallback>& callbacks = {});
    // Reads what uploadLocalData would send (local files: the caller's thread).
    std::shared_ptr<const LocalUpload> readLocalUpload(
        const UserData& local, std::uint32_t recordTotal,
        const std::vector<DueCallback>& callbacks = {}) const;
    // Has the worker, once its first connection attempt has ended, send `upload` (when it is
    // connected; null: nothing to send) and take the team's categories and call-backs in, then
    // call `done` on the worker's thread; poll() takes the result in. Returns at once (after
    // startInBackground). `givenUp` set meanwhile: the worker stops sending and calls `done`.
    void uploadAfterFirstAttempt(std::shared_ptr<const LocalUpload> upload,
                                 std::shared_ptr<std::atomic<bool>> givenUp,
                                 std::function<void()> done);
    // The number of changes waiting in the offline queue.
    std::size_t queuedChanges() const { return queue_.readAll().size(); }

    std::vector<std::string> takeNotices() override;

  private:
    // Shows `text` at once, or keeps it for takeNotices while a save runs.
    void tell(const std::string& text);
    bool keepingNotices_ = false;
    std::vector<std::string> notices_;
    struct Worker;
    struct Answer;
    enum class Sent { applied, refused, lost };
    struct Busy {
        int& depth;
        explicit Busy(int& d) : depth(d) { ++depth; }
        ~Busy() { --depth; }
    };
    // Queues `change`, has the worker send it and waits for its answer at most answerWait().
    // Sent::lost when it was not answered in time (it stays queued); -1 from the caller's view
    // only when it could not even be queued (`queued` false; the user has been told).
    Sent submit(const TeamChange& change, bool& queued, std::string& outcome,
                long long* versionId = nullptr, bool* cameSecond = nullptr);
    // Runs `job` on the worker and waits for it at most `wait`; false when it did not finish.
    bool runOnWorker(std::function<void()> job, std::chrono::milliseconds wait,
                     const std::shared_ptr<Answer>& answer);
    // Takes the worker's state (online, status line, errors) without the rest of poll().
    void takeState();
    // poll() without its guard against running underneath an operation.
    bool takeAll();
    void refusedLocally(const TeamChange& change, const std::string& outcome);
    int sendCallback(std::uint32_t recordNo, const std::string& dueText);
    bool holdsRecord(std::uint32_t recordNo) const;
    long long seenVersion(std::uint32_t recordNo) const;

    // Makes `data` the categories in memory and on the local files (in memory even when the
    // files cannot be written: the team is the reference).
    void installLocal(UserData&& data);

    UserDataFile& userData_;
    MarketingStore& marketing_;
    CallbackStore& callbacks_;  // the local copy of the team's call-backs
    platform::MessageSink& ui_;
    platform::WindowFields& fields_;
    std::shared_ptr<StatisticsConnectionPark> statisticsPark_ =
        std::make_shared<StatisticsConnectionPark>();
    std::string userFolder_;
    DatabaseIdentity identity_;
    ChangeQueue queue_;
    std::unique_ptr<Worker> worker_;
    std::chrono::milliseconds answerWait_ = kAnswerWait;
    std::string lastError_;
    std::string role_;
    bool online_ = false;
    bool identityRefused_ = false;
    int busy_ = 0;  // operations in progress (poll does nothing underneath one)
    std::vector<std::uint32_t> changedRecords_;  // colleagues' new versions, not yet taken
};

}  // namespace zorvik::team
