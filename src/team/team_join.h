#pragma once
// Joining a team and starting with one: the logic behind "加入团队(&W)..." and the start of
// a program whose user/ folder names a team (user/team.conninfo). Joining returns the one
// message the user is to see and asks its question through a callback it is handed.
// User-interface thread only (the server checks of joining may run on a runner's thread).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/ui_port.h"
#include "team/database_identity.h"

namespace zorvik {
class CallbackStore;
class CustomerStoreSlot;
class MarketingStore;
class UserDataFile;
}  // namespace zorvik

namespace zorvik::team {

class TeamStore;

enum class JoinResult {
    joined,
    empty,                // nothing entered
    unparsable,           // libpq cannot read the connection string
    passwordGiven,        // the string holds a password
    localUnreadable,      // the local company database cannot be read
    cannotConnect,        // refused login, no server, ...
    notMember,            // the login role is not in the group zorvik_team
    notInitialised,       // team-init has not been run on that database (or an older one)
    newerSchema,          // the team's schema is newer than this program knows
    differentDatabase,    // the team works on another company database
    identityNotRecorded,  // team-init has not recorded the team's company database (whole)
    notSaved,             // user/team.conninfo could not be written
};

// What joining did, and the one message (GBK) that tells the user so.
struct JoinOutcome {
    JoinResult result;
    std::string message;
};

// Asks the user a Yes/No question (GBK text and caption); true for Yes.
using YesNoQuestion =
    std::function<bool(const std::string& gbkText, const std::string& gbkCaption)>;

// Runs `work` to its end and then returns. `work` reads files and talks to the server but
// touches no window and no store, so the shell may run it on a thread of its own while its
// window goes on answering. Empty: `work` runs in place.
using BlockingRunner = std::function<void(const std::function<void()>& work)>;

// Checks `text` (a connection string, a URI or a service name), connects, compares the
// company databases, asks `ask` (once, after every check passed) whether to bring the
// local categories and notes in, keeps the connection string in user/team.conninfo and
// installs the team store in `stores`, which shows its own messages on `ui` and its status
// line on `fields`. The connection and every check on the server run through `runBlocking`;
// the rest on the calling thread. Shows nothing but the wait cursor while it waits on the
// server. Works in the database folder `databaseFolder`, whose categories `userData` holds,
// whose marketing records `marketing` (the team store's local copy) and whose call-backs
// `callbacks` holds (the slot's local store keeps them there too).
JoinOutcome joinTeam(UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks,
                     CustomerStoreSlot& stores, const std::string& databaseFolder,
                     const std::string& text, const YesNoQuestion& ask, platform::MessageSink& ui,
                     platform::WindowFields& fields, const BlockingRunner& runBlocking = {});

// joinTeam asking its question on `sink` and then showing its message there (the store
// installed shows its own there too, and its status line on `fields`); returns the result.
JoinResult joinTeamCommand(UserDataFile& userData, MarketingStore& marketing,
                           CallbackStore& callbacks, CustomerStoreSlot& stores,
                           const std::string& databaseFolder, const std::string& text,
                           platform::MessageSink& sink, platform::WindowFields& fields,
                           const BlockingRunner& runBlocking = {});

// Joining in steps, for a shell whose window never waits on the server; joinTeam runs them
// one after the other. prepareJoin, PendingJoin::begin, complete and the destructor on the
// user-interface thread; checkJoinOnTheServer on any thread.

// What joining needs once the connection string has passed the checks made here.
struct JoinRequest {
    std::string databaseFolder;  // the folder that joins
    std::string conninfo;        // normalised, without password
    DatabaseIdentity local;
};

// Checks `text` and reads the local company database of `databaseFolder`: the refusal the
// user is to see, or what to join.
std::variant<JoinOutcome, JoinRequest> prepareJoin(const std::string& databaseFolder,
                                                   const std::string& text);
// Connects and compares membership, schema and company database: the refusal, or nullopt
// when joining may go on. Touches no window and no store; may take seconds.
std::optional<JoinOutcome> checkJoinOnTheServer(const JoinRequest& request);
// The question asked once every check passed, and its caption (GBK).
std::string bringLocalDataQuestion();
std::string joinCaption();

// A join after the user's answer: user/team.conninfo written, the team store made and started;
// its worker brings the local categories, notes and call-backs in (when the user said yes) as
// soon as its first connection attempt has ended, then calls `finished` on its own thread.
// Destroyed before complete(): the join is given up; the connection string kept before is put
// back (or none), the store is stopped on a thread of its own and nothing local changes. What
// already reached the team stays there (joining again brings nothing twice).
class PendingJoin {
  public:
    // notSaved (nothing pending) when user/team.conninfo cannot be written.
    // The store keeps the folder's categories in `userData`, its marketing records in
    // `marketing` and its call-backs in `callbacks` (what it brings in is read from there),
    // shows its messages on `ui` and its status line on `fields` (all outlive it).
    static std::variant<JoinOutcome, std::unique_ptr<PendingJoin>> begin(
        const JoinRequest& request, bool bring, UserDataFile& userData, MarketingStore& marketing,
        CallbackStore& callbacks, platform::MessageSink& ui, platform::WindowFields& fields,
        std::function<void()> finished);
    ~PendingJoin();
    PendingJoin(const PendingJoin&) = delete;
    PendingJoin& operator=(const PendingJoin&) = delete;

    // After `finished`: takes in what the team brought and installs the team store in
    // `stores` (the slot of the same UserDataFile).
    JoinOutcome complete(CustomerStoreSlot& stores);

  private:
    PendingJoin() = default;
    std::unique_ptr<TeamStore> store_;
    std::string conninfoPath_;
    std::optional<std::string> previousConninfo_;
    std::shared_ptr<std::atomic<bool>> givenUp_ = std::make_shared<std::atomic<bool>>(false);
};

// At start: when user/team.conninfo of the database folder `databaseFolder` exists, installs a team
// store for it in `stores`, which connects in the background (offline when the server cannot be
// reached), keeps the categories in `userData`, the marketing records in `marketing` and the
// call-backs in `callbacks` and shows its messages on `ui` and its status line on `fields`.
// True when a team store is installed.
bool startTeamIfConfigured(UserDataFile& userData, MarketingStore& marketing,
                           CallbackStore& callbacks, CustomerStoreSlot& stores,
                           const std::string& databaseFolder, platform::MessageSink& ui,
                           platform::WindowFields& fields);

// The team store installed in `stores`, or null when it holds no team's.
TeamStore* activeTeamStore(const CustomerStoreSlot& stores);

}  // namespace zorvik::team
