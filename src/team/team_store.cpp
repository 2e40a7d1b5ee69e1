#include "team/team_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fnv1a.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "team/team_schema.h"
#include "team/team_statistics.h"

namespace zorvik::team {
namespace {

constexpr auto kRetryAfter = std::chrono::seconds(2);
constexpr auto kConnectLimit = std::chrono::seconds(5);
// Filings of at least this many companies travel by COPY instead of array parameters.
constexpr std::size_t kCopyFrom = 512;

bool connectionLost(PgConnection& conn, const PgResult& r) {
    if (conn.raw() == nullptr || PQstatus(conn.raw()) != CONNECTION_OK || r.get() == nullptr)
        return true;
    const std::string state = r.sqlState();
    return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0;
}

std::string arrayOf(const std::vector<RecordLocator>& locs, int field) {
    std::string s = "{";
    for (std::size_t i = 0; i < locs.size(); ++i) {
        if (i > 0) s += ',';
        const RecordLocator& l = locs[i];
        switch (field) {
            case 0:
                s += std::to_string(l.recordNo);
                break;
            case 1:
                s += std::to_string(l.fileOffset);
                break;
            case 2:
                s += std::to_string(l.fileNo);
                break;
            default:
                s += std::to_string(l.liveFlag);
                break;
        }
    }
    return s + "}";
}

bool sameUserData(const UserData& a, const UserData& b) {
    if (a.categories.size() != b.categories.size()) return false;
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        const CustomerCategory& x = a.categories[i];
        const CustomerCategory& y = b.categories[i];
        if (x.name != y.name || x.entries.size() != y.entries.size()) return false;
        if (!x.entries.empty() && std::memcmp(x.entries.data(), y.entries.data(),
                                              x.entries.size() * sizeof(RecordLocator)) != 0)
            return false;
    }
    return true;
}

// Makes `data` the categories in memory and on the local files (in memory even when the
// files cannot be written: the team is the reference).
void installLocal(UserData&& data) {
    if (commitUserData(std::move(data)) != 0) userData() = std::move(data);
}

// Header fields of a version read from the server: "Y M D H M S" in UTC+8.
MarketingRecord versionFrom(const PgResult& r, int row, std::uint32_t recordNo, int statusCol,
                            int noteCol, int timeCol, int authorCol) {
    MarketingRecord m{};
    m.header.prevOffset = -1;
    m.header.prevLength = 0;
    m.header.recordNo = recordNo;
    m.header.entryOffset = -1;
    m.header.status = static_cast<std::int32_t>(r.number(row, statusCol));
    m.note = r.bytes(row, noteCol);
    m.header.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + m.note.size());
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(r.text(row, timeCol).c_str(), "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s);
    m.header.year = static_cast<std::int16_t>(y);
    m.header.month = static_cast<std::uint8_t>(mo);
    m.header.day = static_cast<std::uint8_t>(d);
    m.header.hour = static_cast<std::uint8_t>(h);
    m.header.minute = static_cast<std::uint8_t>(mi);
    m.header.second = static_cast<std::uint8_t>(s);
    m.author = r.text(row, authorCol);
    return m;
}

constexpr const char* kVersionColumns =
    "id, status, note, to_char((changed_at AT TIME ZONE 'UTC') + interval '8 hours', 'YYYY MM DD "
    "HH24 MI SS'), "
    "author";

// A stable id for a version brought in from the local journal, so joining twice brings it once.
std::string uploadIdOf(const std::string& key) {
    const std::uint64_t a = platform::fnv1a64(key),
                        b = platform::fnv1a64(key, 0x9e3779b97f4a7c15ull);
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012llx",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xffff),
                  static_cast<unsigned>(a & 0xfff), static_cast<unsigned>((b >> 48) & 0xfff),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

std::string uploadId(const std::string& role, std::uint32_t recordNo,
                     const MarketingEntryHeader& h) {
    return uploadIdOf(role + '\n' + std::to_string(recordNo) + '\n' +
                      std::to_string(h.entryOffset) + '\n' + std::to_string(h.entryLength));
}

// The same for a call-back brought in (a different key shape: "callback", number, time).
std::string callbackUploadId(const std::string& role, const DueCallback& c) {
    return uploadIdOf(role + "\ncallback\n" + std::to_string(c.recordNo) + '\n' +
                      callbackTimeText(c.due));
}

// The team's newest versions for a job on another thread, over a connection of its own
// (never the store's). A team that cannot be reached when the job starts is read as the store
// reads it offline: from the local journal.
class TeamBatchReader : public MarketingBatchReader {
  public:
    explicit TeamBatchReader(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    bool readNewest(const std::vector<std::uint32_t>& recordNos,
                    std::map<std::uint32_t, MarketingRecord>& out, std::string& error) override {
        if (!tried_) {
            tried_ = true;
            if (!conn_.connect(conninfo_, 3)) journal_ = makeJournalBatchReader();
        }
        if (journal_) return journal_->readNewest(recordNos, out, error);
        out.clear();
        std::string numbers = "{";
        for (const std::uint32_t n : recordNos) {
            if (numbers.size() > 1) numbers += ',';
            numbers += std::to_string(n);
        }
        numbers += '}';
        const PgResult r =
            conn_.exec(std::string("SELECT DISTINCT ON (record_no) record_no, ") + kVersionColumns +
                           " FROM marketing_versions WHERE record_no = ANY "
                           "($1::bigint[]) ORDER BY record_no, changed_at DESC, id "
                           "DESC",
                       {PgParam::text(numbers)});
        if (!r.ok()) {
            error = "cannot read the team's marketing records: " + r.errorMessage();
            return false;
        }
        for (int i = 0; i < r.rows(); ++i) {
            const auto recordNo = static_cast<std::uint32_t>(r.number(i, 0));
            out[recordNo] = versionFrom(r, i, recordNo, 2, 3, 4, 5);
        }
        return true;
    }

  private:
    std::string conninfo_;
    PgConnection conn_;
    bool tried_ = false;
    std::unique_ptr<MarketingBatchReader> journal_;
};

}  // namespace

std::string offlineText() { return platform::toGbk("离线"); }
std::string onlineText() { return platform::toGbk("已连接团队"); }
std::string categoryGoneText(const std::string& category) {
    return platform::toGbk("客户类别“") + category +
           platform::toGbk("”已被同事删除，归类未能完成。");
}

TeamStore::TeamStore(std::string conninfo, std::string userFolder, DatabaseIdentity identity)
    : conninfo_(std::move(conninfo)),
      userFolder_(std::move(userFolder)),
      identity_(std::move(identity)),
      queue_(userFolder_ + "/team-queue.log") {}

TeamStore::~TeamStore() = default;

bool TeamStore::start() {
    const std::string damaged = queue_.setAsideDamaged();
    if (!damaged.empty()) platform::messages().showMessage(damaged);
    return connectNow();
}

bool TeamStore::queueChange(const TeamChange& change) {
    if (queue_.append(change)) return true;
    platform::messages().showMessage(queueWriteFailedText(queue_.path(), errno));
    return false;
}

bool TeamStore::connectNow() {
    const Busy busy(busy_);
    if (identityRefused_) return false;
    if (!conn_.connect(conninfo_, 3)) {
        lastError_ = conn_.error();
        goOffline();
        return false;
    }
    return afterConnect();
}

void TeamStore::goOffline() {
    const bool wasOnline =
        conn_.isOpen() || nextAttempt_ == std::chrono::steady_clock::time_point{};
    conn_.close();
    connecting_ = false;
    nextAttempt_ = std::chrono::steady_clock::now() + kRetryAfter;
    if (wasOnline) platform::fields().setText(platform::Field::statusLine, offlineText());
}

bool TeamStore::afterConnect() {
    const int version = teamSchemaVersion(conn_);
    if (version > knownTeamSchemaVersion()) {
        // A newer program changed the schema: its functions may mean something else now.
        identityRefused_ = true;
        conn_.close();
        platform::messages().showMessage(newerTeamSchemaText(version));
        platform::fields().setText(platform::Field::statusLine, offlineText());
        return false;
    }
    const TeamIdentity team = checkTeamIdentity(conn_, identity_);
    if (team == TeamIdentity::failed) {
        lastError_ = conn_.error();
        goOffline();
        return false;
    }
    if (team == TeamIdentity::different || team == TeamIdentity::notRecorded) {
        // sameByName (a record an older release made) keeps a joined member working.
        identityRefused_ = true;
        conn_.close();
        platform::messages().showMessage(platform::toGbk(
            team == TeamIdentity::different
                ? "团队使用的公司数据库与本机的公司数据库不同，无法连接团队；程序使用本机的数据。"
                : "团队尚未登记它使用的公司数据库，无法连接团队；程序使用本机的数据。"));
        platform::fields().setText(platform::Field::statusLine, offlineText());
        return false;
    }
    const PgResult listen = conn_.exec("LISTEN zorvik_team");
    role_ = conn_.role();
    if (!listen.ok() || role_.empty()) {
        lastError_ = conn_.error();
        goOffline();
        return false;
    }
    if (!flushQueue()) return false;
    pullCategories();
    pullCallbacks();
    changedSincePoll_ = true;
    lastError_.clear();
    return conn_.isOpen();
}

bool TeamStore::poll() {
    // A message box shown by a change (or by the queue being sent) runs the event loop, and
    // with it the timer that calls poll: nothing may happen underneath an operation.
    if (busy_ > 0) return false;
    const Busy busy(busy_);
    bool changed = changedSincePoll_;
    changedSincePoll_ = false;
    if (identityRefused_) return changed;
    const auto now = std::chrono::steady_clock::now();
    if (conn_.isOpen()) {
        if (PQconsumeInput(conn_.raw()) == 0) {
            goOffline();
            return changed;
        }
        bool categories = false, callbacks = false, notes = false;
        while (PGnotify* n = PQnotifies(conn_.raw())) {
            const std::string table = n->extra != nullptr ? n->extra : "";
            if (table == "callbacks")
                callbacks = true;
            else if (table == "marketing_versions")
                notes = true;
            else
                categories = true;
            PQfreemem(n);
        }
        if (categories) pullCategories();
        if (callbacks) pullCallbacks();
        if (notes) {
            // Which of the companies shown here got a newer version (one query for all).
            std::string numbers = "{";
            for (const auto& [recordNo, seen] : seenVersion_) {
                if (numbers.size() > 1) numbers += ',';
                numbers += std::to_string(recordNo);
            }
            numbers += '}';
            if (!seenVersion_.empty()) {
                const PgResult r = conn_.exec(
                    "SELECT record_no, max(id) FROM marketing_versions WHERE record_no = "
                    "ANY ($1::bigint[]) GROUP BY record_no ORDER BY record_no",
                    {PgParam::text(numbers)});
                for (int i = 0; r.ok() && i < r.rows(); ++i) {
                    const auto recordNo = static_cast<std::uint32_t>(r.number(i, 0));
                    const auto seen = seenVersion_.find(recordNo);
                    if (seen != seenVersion_.end() && r.number(i, 1) > seen->second)
                        changedRecords_.push_back(recordNo);
                }
            }
        }
        return changed || categories || callbacks || notes;
    }
    if (connecting_) {
        const int r = conn_.pollConnect();
        if (r == 1) {
            connecting_ = false;
            if (afterConnect()) {
                platform::fields().setText(platform::Field::statusLine, onlineText());
                changed = true;
            }
        } else if (r == -1 || now - nextAttempt_ > kConnectLimit) {
            lastError_ = conn_.error();
            conn_.close();
            connecting_ = false;
            nextAttempt_ = now + kRetryAfter;
            platform::fields().setText(platform::Field::statusLine, offlineText());
        }
    } else if (now >= nextAttempt_) {
        if (conn_.startConnect(conninfo_, 3)) {
            connecting_ = true;
            nextAttempt_ = now;
        } else {
            lastError_ = conn_.error();
            nextAttempt_ = now + kRetryAfter;
        }
    }
    return changed;
}

TeamStore::Sent TeamStore::send(const TeamChange& c, std::string& outcome, long long* versionId,
                                bool* cameSecond) {
    if (!conn_.isOpen()) return Sent::lost;
    if (c.kind == ChangeKind::callback) {
        PgParam due = PgParam::text(c.note);
        due.null = c.note.empty();
        const PgResult r =
            conn_.exec("SELECT apply_callback_change($1::uuid, $2, $3::timestamp)",
                       {PgParam::text(c.id), PgParam::text(std::to_string(c.recordNo)), due});
        if (!r.ok() || r.rows() != 1) {
            outcome = r.errorMessage();
            return connectionLost(conn_, r) ? Sent::lost : Sent::refused;
        }
        outcome = r.text(0, 0);
        return Sent::applied;
    }
    if (c.kind == ChangeKind::note) {
        const PgResult r = conn_.exec(
            "SELECT version_id, came_second FROM save_marketing_version($1::uuid, $2, $3, $4, "
            "$5::timestamptz, $6)",
            {PgParam::text(c.id), PgParam::text(std::to_string(c.recordNo)),
             PgParam::text(std::to_string(c.status)), PgParam::bytes(c.note),
             PgParam::text(c.changedAt), PgParam::text(std::to_string(c.base))});
        if (!r.ok() || r.rows() != 1) {
            outcome = r.errorMessage();
            return connectionLost(conn_, r) ? Sent::lost : Sent::refused;
        }
        if (versionId != nullptr) *versionId = r.number(0, 0);
        if (cameSecond != nullptr) *cameSecond = r.text(0, 1) == "t";
        outcome = "done";
        return Sent::applied;
    }

    const std::string apply =
        "SELECT apply_category_change($1::uuid, $2, $3, $4::bigint[], $5::bigint[], $6::integer[], "
        "$7::integer[])";
    std::vector<PgParam> params{PgParam::text(c.id), PgParam::text(changeKindName(c.kind)),
                                PgParam::bytes(c.category)};
    PgResult r;
    if (c.kind == ChangeKind::file && c.locators.size() >= kCopyFrom) {
        // Many companies at once: the locators go by COPY into a temporary table, applied in
        // the same transaction.
        std::string rows;
        rows.reserve(c.locators.size() * 32);
        for (std::size_t i = 0; i < c.locators.size(); ++i) {
            const RecordLocator& l = c.locators[i];
            rows += std::to_string(i) + '\t' + std::to_string(l.recordNo) + '\t' +
                    std::to_string(l.fileOffset) + '\t' + std::to_string(l.fileNo) + '\t' +
                    std::to_string(l.liveFlag) + '\n';
        }
        const PgResult begin = conn_.exec("BEGIN");
        const PgResult temp = conn_.exec(
            "CREATE TEMP TABLE zorvik_incoming (k bigint, r bigint, o bigint, f integer, l "
            "integer) ON COMMIT DROP");
        if (!begin.ok() || !temp.ok() ||
            !conn_.copyIn("COPY zorvik_incoming (k, r, o, f, l) FROM STDIN", rows)) {
            if (conn_.isOpen()) conn_.exec("ROLLBACK");
            outcome = conn_.error();
            return conn_.isOpen() ? Sent::refused : Sent::lost;
        }
        r = conn_.exec(
            "SELECT apply_category_change($1::uuid, $2, $3, (SELECT array_agg(r ORDER BY k) FROM "
            "zorvik_incoming), "
            "(SELECT array_agg(o ORDER BY k) FROM zorvik_incoming), (SELECT array_agg(f ORDER BY "
            "k) FROM "
            "zorvik_incoming), (SELECT array_agg(l ORDER BY k) FROM zorvik_incoming))",
            params);
        const PgResult commit = r.ok() ? conn_.exec("COMMIT") : conn_.exec("ROLLBACK");
        if (r.ok() && !commit.ok()) r = commit;
    } else {
        for (int f = 0; f < 4; ++f) params.push_back(PgParam::text(arrayOf(c.locators, f)));
        r = conn_.exec(apply, params);
    }
    if (!r.ok() || r.rows() != 1) {
        outcome = r.errorMessage();
        return connectionLost(conn_, r) ? Sent::lost : Sent::refused;
    }
    outcome = r.text(0, 0);
    return outcome == "done" || outcome == "seen" ? Sent::applied : Sent::refused;
}

void TeamStore::refusedMessage(const TeamChange& c, const std::string& outcome) {
    if (outcome == "no_category" && c.kind == ChangeKind::file)
        platform::messages().showMessage(categoryGoneText(c.category));
}

bool TeamStore::flushQueue() {
    const std::vector<TeamChange> changes = queue_.readAll();
    for (const TeamChange& c : changes) {
        std::string outcome;
        const Sent s = send(c, outcome);
        if (s == Sent::lost) {
            lastError_ = conn_.error();
            goOffline();
            return false;
        }
        if (s == Sent::refused) refusedMessage(c, outcome);
    }
    if (!changes.empty() || !queue_.empty()) queue_.clear();
    return true;
}

int TeamStore::commitCategories(const CategoryChange& change, UserData&& result) {
    const Busy busy(busy_);
    TeamChange c;
    c.id = newChangeId();
    switch (change.kind) {
        case CategoryChange::Kind::addCategory:
            c.kind = ChangeKind::addCategory;
            break;
        case CategoryChange::Kind::deleteCategory:
            c.kind = ChangeKind::deleteCategory;
            break;
        case CategoryChange::Kind::file:
            c.kind = ChangeKind::file;
            break;
        case CategoryChange::Kind::remove:
            c.kind = ChangeKind::remove;
            break;
    }
    c.category = change.category;
    c.locators = change.locators;
    if (online()) {
        std::string outcome;
        const Sent s = send(c, outcome);
        if (s == Sent::applied) {
            installLocal(std::move(result));
            return 0;
        }
        if (s == Sent::refused) {
            if (outcome == "no_category" &&
                (c.kind == ChangeKind::file || c.kind == ChangeKind::remove)) {
                // Filing into (or removing from) a category a colleague deleted: refused;
                // the category goes from the local copy too. Nothing is used by position
                // after this, so the pull may reorder the categories.
                refusedMessage(c, outcome);
                pullCategories();
                return -1;
            }
            if (outcome == "exists" || outcome == "no_category" || outcome == "not_filed") {
                // A colleague already made the team as this change wanted it (the name
                // added, the category deleted, the company removed): keep the result; the
                // next poll takes the team's order.
                installLocal(std::move(result));
                changedSincePoll_ = true;
                return 0;
            }
            return -1;
        }
        lastError_ = conn_.error();
        goOffline();
    }
    if (!queueChange(c)) return -1;
    installLocal(std::move(result));
    return 0;
}

bool TeamStore::loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) {
    const Busy busy(busy_);
    if (recordNo < kFirstRecordNo ||
        recordNo - kFirstRecordNo >= static_cast<std::uint64_t>(identity_.recordCount))
        return false;
    if (online()) {
        const PgResult r =
            conn_.exec(std::string("SELECT ") + kVersionColumns +
                           ", (SELECT max(id) FROM marketing_versions WHERE record_no = $1) "
                           "FROM marketing_versions WHERE record_no = $1 "
                           "ORDER BY changed_at DESC, id DESC LIMIT 1",
                       {PgParam::text(std::to_string(recordNo))});
        if (r.ok()) {
            if (r.rows() == 0) {
                seenVersion_[recordNo] = 0;
                return false;
            }
            seenVersion_[recordNo] = r.number(0, 5);
            out = versionFrom(r, 0, recordNo, 1, 2, 3, 4);
            return true;
        }
        if (!connectionLost(conn_, r)) return false;
        lastError_ = conn_.error();
        goOffline();
    }
    return zorvik::loadMarketingRecord(recordNo, out);
}

int TeamStore::saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk, int status) {
    const Busy busy(busy_);
    if (recordNo < kFirstRecordNo ||
        recordNo - kFirstRecordNo >= static_cast<std::uint64_t>(identity_.recordCount))
        return -1;
    TeamChange c;
    c.id = newChangeId();
    c.kind = ChangeKind::note;
    c.recordNo = recordNo;
    c.status = status;
    c.note = noteGbk;
    c.changedAt = utcTimestamp();
    const auto seen = seenVersion_.find(recordNo);
    c.base = seen != seenVersion_.end() ? seen->second : 0;
    // The local journal keeps its copy (what the program shows while offline).
    if (marketingStoreIsOpen()) zorvik::saveMarketingRecord(recordNo, noteGbk, status);
    if (online()) {
        std::string outcome;
        long long version = 0;
        bool second = false;
        const Sent s = send(c, outcome, &version, &second);
        if (s == Sent::applied) {
            seenVersion_[recordNo] = version;
            if (second)
                platform::messages().showMessage(
                    platform::toGbk("同事在您之前保存了这家公司的营销记录；两个版本都已保存在历史记"
                                    "录中，显示最新的版本。"));
            return 0;
        }
        if (s == Sent::refused) return -1;
        lastError_ = conn_.error();
        goOffline();
    }
    return queueChange(c) ? 0 : -1;
}

std::unique_ptr<MarketingBatchReader> TeamStore::marketingBatchReader() {
    if (!online()) return makeJournalBatchReader();
    return std::make_unique<TeamBatchReader>(conninfo_);
}

std::vector<MarketingRecord> TeamStore::loadMarketingHistory(std::uint32_t recordNo) {
    const Busy busy(busy_);
    if (online()) {
        const PgResult r = conn_.exec(std::string("SELECT ") + kVersionColumns +
                                          " FROM marketing_versions WHERE record_no = $1 "
                                          "ORDER BY changed_at DESC, id DESC",
                                      {PgParam::text(std::to_string(recordNo))});
        if (r.ok()) {
            std::vector<MarketingRecord> versions;
            for (int i = 0; i < r.rows(); ++i)
                versions.push_back(versionFrom(r, i, recordNo, 1, 2, 3, 4));
            return versions;
        }
        if (connectionLost(conn_, r)) {
            lastError_ = conn_.error();
            goOffline();
        }
    }
    return zorvik::loadMarketingHistory(recordNo);
}

int TeamStore::countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                              MarketingStatistics& out) {
    const Busy busy(busy_);
    if (online()) {
        if (checkStatisticsRange(firstDay, lastDay) != RangeFault::none) return -1;
        PgResult failure;
        if (countTeamMarketing(conn_, firstDay, lastDay, userData().categories, out, &failure) == 0)
            return 0;
        if (!connectionLost(conn_, failure)) return -1;
        lastError_ = conn_.error();
        goOffline();
    }
    return computeMarketingStatistics(firstDay, lastDay, out, platform::toGbk(role_));
}

namespace {

// The team's statistics on another thread, over a connection of its own: the one parked
// by the previous counter when there is one (a new login costs more than the count), so
// opening the window again does not log in again.
class TeamCounter : public MarketingCounter {
  public:
    TeamCounter(std::string conninfo, std::vector<CustomerCategory> categories,
                std::shared_ptr<StatisticsConnectionPark> park)
        : conninfo_(std::move(conninfo)),
          categories_(std::move(categories)),
          park_(std::move(park)) {}
    ~TeamCounter() override {
        if (!conn_ || !conn_->isOpen()) return;
        const std::lock_guard<std::mutex> lock(park_->mutex);
        if (!park_->connection) park_->connection = std::move(conn_);
    }
    int count(std::int64_t firstDay, std::int64_t lastDay, MarketingStatistics& out) override {
        if (!conn_) {
            const std::lock_guard<std::mutex> lock(park_->mutex);
            conn_ = std::move(park_->connection);
        }
        if (!conn_) conn_ = std::make_unique<PgConnection>();
        if (!conn_->isOpen() && !conn_->connect(conninfo_, 3)) return -1;
        return countTeamMarketing(*conn_, firstDay, lastDay, categories_, out);
    }

  private:
    std::string conninfo_;
    std::vector<CustomerCategory> categories_;
    std::shared_ptr<StatisticsConnectionPark> park_;
    std::unique_ptr<PgConnection> conn_;
};

}  // namespace

std::unique_ptr<MarketingCounter> TeamStore::marketingCounter() {
    if (!online()) return nullptr;
    return std::make_unique<TeamCounter>(conninfo_, userData().categories, statisticsPark_);
}

std::vector<std::uint32_t> TeamStore::companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                                      int status, const std::string& person) {
    const Busy busy(busy_);
    if (online()) {
        PgResult failure;
        if (auto found = teamCompaniesCalled(conn_, firstDay, lastDay, status, person, &failure))
            return std::move(*found);
        if (!connectionLost(conn_, failure)) return {};
        lastError_ = conn_.error();
        goOffline();
    }
    if (!person.empty() && person != platform::toGbk(role_)) return {};
    return companiesCalledInJournal(firstDay, lastDay, status);
}

bool TeamStore::holdsRecord(std::uint32_t recordNo) const {
    return recordNo >= kFirstRecordNo &&
           recordNo - kFirstRecordNo < static_cast<std::uint64_t>(identity_.recordCount);
}

int TeamStore::sendCallback(std::uint32_t recordNo, const std::string& dueText) {
    const Busy busy(busy_);
    if (!holdsRecord(recordNo)) return -1;
    TeamChange c;
    c.id = newChangeId();
    c.kind = ChangeKind::callback;
    c.recordNo = recordNo;
    c.note = dueText;
    if (online()) {
        std::string outcome;
        const Sent s = send(c, outcome);
        if (s == Sent::refused) return -1;
        if (s == Sent::lost) {
            lastError_ = conn_.error();
            goOffline();
        }
    }
    if (!online() && !queueChange(c)) return -1;
    // The local copy follows (what the program shows while offline); the team has it already.
    CallbackTime due;
    if (dueText.empty())
        zorvik::clearCallback(recordNo);
    else if (parseCallbackTime(dueText, due))
        zorvik::saveCallback(recordNo, due);
    return 0;
}

int TeamStore::saveCallback(std::uint32_t recordNo, const CallbackTime& due) {
    CallbackTime checked;
    const std::string text = callbackTimeText(due);
    if (!parseCallbackTime(text, checked)) return -1;
    return sendCallback(recordNo, text);
}

int TeamStore::clearCallback(std::uint32_t recordNo) { return sendCallback(recordNo, {}); }

bool TeamStore::loadCallback(std::uint32_t recordNo, CallbackTime& out) {
    const Busy busy(busy_);
    if (online()) {
        const PgResult r = conn_.exec(
            "SELECT to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks WHERE record_no = $1",
            {PgParam::text(std::to_string(recordNo))});
        if (r.ok()) return r.rows() == 1 && parseCallbackTime(r.text(0, 0), out);
        if (!connectionLost(conn_, r)) return false;
        lastError_ = conn_.error();
        goOffline();
    }
    return zorvik::loadCallback(recordNo, out);
}

std::vector<DueCallback> TeamStore::callbacksDueBy(std::int64_t lastDay) {
    const Busy busy(busy_);
    if (online()) {
        const PgResult r = conn_.exec(
            "SELECT record_no, to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks "
            "WHERE due < date '1970-01-01' + $1::integer ORDER BY due, record_no",
            {PgParam::text(std::to_string(lastDay + 1))});
        if (r.ok()) {
            std::vector<DueCallback> due;
            for (int i = 0; i < r.rows(); ++i) {
                DueCallback c;
                c.recordNo = static_cast<std::uint32_t>(r.number(i, 0));
                if (parseCallbackTime(r.text(i, 1), c.due)) due.push_back(c);
            }
            return due;
        }
        if (connectionLost(conn_, r)) {
            lastError_ = conn_.error();
            goOffline();
        }
    }
    return zorvik::callbacksDueBy(lastDay);
}

bool TeamStore::pullCallbacks() {
    if (!online() || !callbackStoreIsOpen()) return false;
    const PgResult r = conn_.exec(
        "SELECT record_no, to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks ORDER BY record_no");
    if (!r.ok()) {
        if (connectionLost(conn_, r)) goOffline();
        return false;
    }
    std::map<std::uint32_t, CallbackTime> team;
    for (int i = 0; i < r.rows(); ++i) {
        CallbackTime t;
        if (parseCallbackTime(r.text(i, 1), t))
            team[static_cast<std::uint32_t>(r.number(i, 0))] = t;
    }
    bool changed = false;
    for (const DueCallback& local : zorvik::allCallbacks()) {
        const auto it = team.find(local.recordNo);
        if (it == team.end()) {
            changed |= zorvik::clearCallback(local.recordNo) == 0;
        } else {
            if (!(it->second == local.due))
                changed |= zorvik::saveCallback(local.recordNo, it->second) == 0;
            team.erase(it);
        }
    }
    for (const auto& [recordNo, due] : team) changed |= zorvik::saveCallback(recordNo, due) == 0;
    return changed;
}

std::vector<std::uint32_t> TeamStore::takeChangedRecords() {
    std::vector<std::uint32_t> taken;
    taken.swap(changedRecords_);
    return taken;
}

bool TeamStore::pullCategories() {
    if (!online()) return false;
    const PgResult r = conn_.exec(
        "SELECT c.name, e.record_no, e.file_offset, e.file_no, e.live_flag FROM categories c "
        "LEFT JOIN category_entries e ON e.category_id = c.id ORDER BY c.id, e.seq");
    if (!r.ok()) {
        if (connectionLost(conn_, r)) goOffline();
        return false;
    }
    UserData team;
    std::string lastName;
    bool first = true;
    for (int i = 0; i < r.rows(); ++i) {
        std::string name = r.bytes(i, 0);
        if (first || name != lastName) {
            team.categories.push_back(CustomerCategory{name, {}});
            lastName = std::move(name);
            first = false;
        }
        if (!r.isNull(i, 1))
            team.categories.back().entries.push_back(
                RecordLocator{static_cast<std::uint32_t>(r.number(i, 1)),
                              static_cast<std::uint32_t>(r.number(i, 2)),
                              static_cast<std::int16_t>(r.number(i, 3)),
                              static_cast<std::int16_t>(r.number(i, 4))});
    }
    if (sameUserData(team, userData())) return false;
    installLocal(std::move(team));
    return true;
}

bool TeamStore::uploadLocalData(const UserData& local, std::uint32_t recordTotal,
                                const std::vector<DueCallback>& callbacks) {
    const Busy busy(busy_);
    for (const DueCallback& callback : callbacks) {
        if (!holdsRecord(callback.recordNo)) continue;
        TeamChange c;
        c.kind = ChangeKind::callback;
        c.id = callbackUploadId(role_, callback);
        c.recordNo = callback.recordNo;
        c.note = callbackTimeText(callback.due);
        std::string outcome;
        if (send(c, outcome) == Sent::lost) return false;
    }
    for (const CustomerCategory& category : local.categories) {
        std::string outcome;
        TeamChange add;
        add.id = newChangeId();
        add.kind = ChangeKind::addCategory;
        add.category = category.name;
        if (send(add, outcome) == Sent::lost) return false;
        if (category.entries.empty()) continue;
        TeamChange file;
        file.id = newChangeId();
        file.kind = ChangeKind::file;
        file.category = category.name;
        file.locators = category.entries;
        if (send(file, outcome) == Sent::lost) return false;
    }
    for (std::uint32_t i = 0; i < recordTotal; ++i) {
        const std::uint32_t recordNo = kFirstRecordNo + i;
        std::vector<MarketingRecord> versions = zorvik::loadMarketingHistory(recordNo);
        for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
            TeamChange note;
            note.kind = ChangeKind::note;
            note.id = uploadId(role_, recordNo, v->header);
            note.recordNo = recordNo;
            note.status = v->header.status;
            note.note = v->note;
            char at[48];
            std::snprintf(at, sizeof at, "%04d-%02d-%02d %02d:%02d:%02d+08", v->header.year,
                          v->header.month, v->header.day, v->header.hour, v->header.minute,
                          v->header.second);
            note.changedAt = at;
            std::string outcome;
            if (send(note, outcome) == Sent::lost) return false;
        }
    }
    pullCategories();
    pullCallbacks();
    return true;
}

}  // namespace zorvik::team
