#include "team/team_join.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "team/database_identity.h"
#include "team/pg_connection.h"
#include "team/team_config.h"
#include "team/team_schema.h"
#include "team/team_store.h"

namespace zorvik::team {
namespace {

JoinOutcome told(JoinResult result, const char* utf8) { return {result, platform::toGbk(utf8)}; }

JoinOutcome cannotConnect(const PgConnection& conn) {
    return {JoinResult::cannotConnect,
            platform::toGbk("无法连接团队数据库：\n") + platform::toGbk(conn.error())};
}

// The checks of joining that need the server: connects and compares membership, schema and
// company database. Empty when joining may go on. Touches no window and no store.
std::optional<JoinOutcome> checkOnTheServer(const std::string& conninfo,
                                            const DatabaseIdentity& local) {
    PgConnection conn;
    if (!conn.connect(conninfo, 5)) {
        std::string text =
            platform::toGbk("无法连接团队数据库：\n") + platform::toGbk(conn.error());
        // pg_hba.conf lines that admit only the group refuse everyone else this way.
        if (conn.error().find("no pg_hba.conf entry") != std::string::npos)
            text += platform::toGbk(
                "\n服务器不接受这个角色的登录：它可能不是团队（zorvik_team）的成员，或服务器的 "
                "pg_hba.conf 中没有允许它的行。");
        return JoinOutcome{JoinResult::cannotConnect, text};
    }
    // Membership first: a role outside the group cannot read the schema, which would
    // otherwise look missing.
    const int member = teamMembership(conn);
    if (member < 0) return cannotConnect(conn);
    if (member == 0)
        return JoinOutcome{
            JoinResult::notMember,
            notMemberText(conn.role(), "无法加入团队；请管理员将其加入 zorvik_team。")};
    const int version = teamSchemaVersion(conn);
    if (version > knownTeamSchemaVersion())
        return JoinOutcome{JoinResult::newerSchema, newerTeamSchemaText(version)};
    if (version < knownTeamSchemaVersion()) {
        return told(JoinResult::notInitialised,
                    "团队数据库尚未初始化或版本较旧，请管理员先运行 zorvik-build team-init。");
    }
    const TeamIdentity same = checkTeamIdentity(conn, local);
    if (same == TeamIdentity::different) {
        return told(
            JoinResult::differentDatabase,
            "团队使用的公司数据库与本机的不同（记录总数、数据库名称或数据文件内容不一致），无法加"
            "入团队。");
    }
    if (same == TeamIdentity::notRecorded || same == TeamIdentity::sameByName) {
        // Only the administrator's database may become the team's: a member's never does.
        return told(
            JoinResult::identityNotRecorded,
            "团队尚未登记它使用的公司数据库，无法加入团队；请管理员运行 zorvik-build team-init "
            "--database 公司数据库文件夹。");
    }
    if (same == TeamIdentity::failed) return cannotConnect(conn);
    return std::nullopt;
}

}  // namespace

std::variant<JoinOutcome, JoinRequest> prepareJoin(const std::string& databaseFolder,
                                                   const std::string& text) {
    std::string parseError;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return told(JoinResult::empty, "请输入团队数据库的连接字符串或服务名称。");
    }
    const auto conninfo = normaliseConninfo(text, parseError);
    if (!conninfo)
        return JoinOutcome{JoinResult::unparsable,
                           platform::toGbk("无法识别的连接字符串：") + platform::toGbk(parseError)};
    if (conninfoHasPassword(*conninfo)) {
        return told(
            JoinResult::passwordGiven,
            "连接字符串中不能含有密码（password=）。Zorvik 不保存密码：请把密码写在 ~/.pgpass "
            "或服务文件中。");
    }
    auto local = readDatabaseIdentity(platform::pathUnder(databaseFolder, ""));
    if (!local) {
        return told(JoinResult::localUnreadable, "无法读取本机的公司数据库，不能加入团队。");
    }
    return JoinRequest{databaseFolder, *conninfo, std::move(*local)};
}

std::optional<JoinOutcome> checkJoinOnTheServer(const JoinRequest& request) {
    return checkOnTheServer(request.conninfo, request.local);
}

std::string bringLocalDataQuestion() {
    return platform::toGbk("是否将本机的客户类别和营销记录带入团队？");
}

std::string joinCaption() { return platform::toGbk("加入团队"); }

std::variant<JoinOutcome, std::unique_ptr<PendingJoin>> PendingJoin::begin(
    const JoinRequest& request, bool bring, UserDataFile& userData, MarketingStore& marketing,
    CallbackStore& callbacks, platform::MessageSink& ui, platform::WindowFields& fields,
    std::function<void()> finished) {
    std::unique_ptr<PendingJoin> join(new PendingJoin);
    join->conninfoPath_ = platform::pathUnder(request.databaseFolder, kTeamConninfoTail);
    join->previousConninfo_ = readTeamConninfo(join->conninfoPath_);
    if (!writeTeamConninfo(join->conninfoPath_, request.conninfo)) {
        return told(JoinResult::notSaved, "无法保存团队的连接设置（user/team.conninfo）。");
    }
    // Read before the store takes the team's categories and call-backs into the local copy.
    const std::vector<DueCallback> callbacksBefore = callbacks.all();
    join->store_ = std::make_unique<TeamStore>(
        request.conninfo, platform::pathUnder(request.databaseFolder, "/user"), request.local,
        userData, marketing, callbacks, ui, fields);
    std::shared_ptr<const LocalUpload> upload;
    if (bring)
        upload = join->store_->readLocalUpload(userData.data(), request.local.recordCount,
                                               callbacksBefore);
    join->store_->uploadAfterFirstAttempt(std::move(upload), join->givenUp_, std::move(finished));
    return join;
}

PendingJoin::~PendingJoin() {
    if (!store_) return;
    // Given up before complete(): the worker stops sending, and the store goes on a thread of
    // its own (stopping may wait for a statement the server has not answered yet).
    *givenUp_ = true;
    if (previousConninfo_)
        writeTeamConninfo(conninfoPath_, *previousConninfo_);
    else
        removeTeamConninfo(conninfoPath_);
    std::thread([store = std::move(store_)]() mutable { store.reset(); }).detach();
}

JoinOutcome PendingJoin::complete(CustomerStoreSlot& stores) {
    store_->poll();
    stores.install(std::move(store_));
    return told(JoinResult::joined, "已加入团队。");
}

JoinOutcome joinTeam(UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks,
                     CustomerStoreSlot& stores, const std::string& databaseFolder,
                     const std::string& text, const YesNoQuestion& ask, platform::MessageSink& ui,
                     platform::WindowFields& fields, const BlockingRunner& runBlocking) {
    auto prepared = prepareJoin(databaseFolder, text);
    if (auto* refused = std::get_if<JoinOutcome>(&prepared)) return *refused;
    const JoinRequest& request = std::get<JoinRequest>(prepared);
    const auto runWaiting = [&runBlocking, &ui](const std::function<void()>& work) {
        const platform::WaitCursor cursor(ui);
        if (runBlocking)
            runBlocking(work);
        else
            work();
    };
    std::optional<JoinOutcome> refused;
    runWaiting([&] { refused = checkJoinOnTheServer(request); });
    if (refused) return *refused;

    const bool bring = ask(bringLocalDataQuestion(), joinCaption());
    struct Finished {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto finished = std::make_shared<Finished>();
    auto begun =
        PendingJoin::begin(request, bring, userData, marketing, callbacks, ui, fields, [finished] {
            const std::lock_guard<std::mutex> hold(finished->m);
            finished->done = true;
            finished->cv.notify_all();
        });
    if (auto* notSaved = std::get_if<JoinOutcome>(&begun)) return *notSaved;
    runWaiting([&] {
        std::unique_lock<std::mutex> hold(finished->m);
        finished->cv.wait(hold, [&] { return finished->done; });
    });
    return std::get<std::unique_ptr<PendingJoin>>(begun)->complete(stores);
}

JoinResult joinTeamCommand(UserDataFile& userData, MarketingStore& marketing,
                           CallbackStore& callbacks, CustomerStoreSlot& stores,
                           const std::string& databaseFolder, const std::string& text,
                           platform::MessageSink& sink, platform::WindowFields& fields,
                           const BlockingRunner& runBlocking) {
    const JoinOutcome outcome = joinTeam(
        userData, marketing, callbacks, stores, databaseFolder, text,
        [&sink](const std::string& question, const std::string& caption) {
            return sink.askYesNo(question, caption);
        },
        sink, fields, runBlocking);
    sink.showMessage(outcome.message);
    return outcome.result;
}

bool startTeamIfConfigured(UserDataFile& userData, MarketingStore& marketing,
                           CallbackStore& callbacks, CustomerStoreSlot& stores,
                           const std::string& databaseFolder, platform::MessageSink& ui,
                           platform::WindowFields& fields) {
    const auto conninfo = readTeamConninfo(platform::pathUnder(databaseFolder, kTeamConninfoTail));
    if (!conninfo) return false;
    const auto local = readDatabaseIdentity(platform::pathUnder(databaseFolder, ""));
    if (!local) return false;
    auto store =
        std::make_unique<TeamStore>(*conninfo, platform::pathUnder(databaseFolder, "/user"), *local,
                                    userData, marketing, callbacks, ui, fields);
    store->startInBackground();  // the window never waits for the server
    stores.install(std::move(store));
    return true;
}

TeamStore* activeTeamStore(const CustomerStoreSlot& stores) {
    return dynamic_cast<TeamStore*>(stores.installed());
}

}  // namespace zorvik::team
