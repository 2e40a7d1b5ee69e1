/*
 * Connects one user's data to a shared PostgreSQL database and goes on with local files while the
 * server is away. A single worker thread owns the store's connection: it connects, runs jobs,
 * sends queued changes and turns notifications into fresh copies, handing results over under one
 * mutex. A change is written to the queue file first and then flushed, while the caller waits a
 * limited time for the answer. Reads run as worker jobs and fall back to the local stores. The
 * caller's thread installs what the worker fetched in takeAll(), and batch reading and window
 * counts use connections of their own.
 */
#include "team/team_store.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/fnv1a.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "team/team_note_search.h"
#include "team/team_schema.h"
#include "team/team_statistics.h"

namespace zorvik::team {
namespace {

// The pause that goOffline() puts before the next attempt. run() turns what is left of it into its
// poll timeout, so the worker sleeps through the pause but still wakes for jobs.
constexpr auto kRetryAfter = std::chrono::seconds(2);
// How long one connection attempt may take (libpq's connect_timeout is in whole seconds).
constexpr auto kConnectLimit = std::chrono::milliseconds(3000);
// The first attempt start() waits for.
constexpr auto kFirstAttemptWait = std::chrono::seconds(8);
// Counting and lists the user asked for may take longer than a change.
constexpr auto kQueryWait = kStatementDeadline + std::chrono::milliseconds(500);
// Filings of at least this many companies travel by COPY instead of array parameters.
constexpr std::size_t kCopyFrom = 512;

// True when a failed statement says nothing about the change itself: the connection broke or
// was given up, or the server could not answer in time (statement_timeout, a lock held by a
// colleague, a deadlock, no resources). The change is tried again later.
bool connectionLost(PgConnection& conn, const PgResult& r) {
    // A statement that brought no result object has no SQLSTATE to judge, so it counts as lost,
    // just like a connection that is closed or broken.
    if (conn.raw() == nullptr || PQstatus(conn.raw()) != CONNECTION_OK || r.get() == nullptr)
        return true;
    // Whole classes are matched by prefix and single conditions by their full code. 57P01 (the
    // server shutting down) matches "57P", but 57014 (statement cancelled, as by
    // statement_timeout) does not begin that way and has to be named. A code outside this list
    // means the server judged the change itself, and the change is not sent again.
    const std::string state = r.sqlState();
    return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0 || state == "57014" ||
           state == "55P03" || state == "40001" || state == "40P01" || state.rfind("53", 0) == 0;
}

// The server gives up a statement it cannot finish in time (a colleague's lock) before the
// program gives the server up (kStatementDeadline). False when it could not be set.
bool setStatementTimeout(PgConnection& conn) {
    // The last argument false makes the setting last for the session instead of one transaction,
    // so one call per new connection is enough and a reconnect needs it again. The 300 ms taken
    // off leave time for the server's error to arrive before the client's own deadline closes the
    // connection.
    return conn
        .exec("SELECT set_config('statement_timeout', $1, false)",
              {PgParam::text(std::to_string(kStatementDeadline.count() - 300))})
        .ok();
}

// Writes one field of the locators as a PostgreSQL array literal: record numbers 7 and 9 with
// field 0 give "{7,9}", and an empty list gives "{}". sendChange() calls it once per field over
// the same list, so position i in the four arrays describes the same company.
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

// Order counts: the same categories or companies in another order are a difference. takeAll() uses
// this to leave the local file alone when the team's copy brings nothing new.
bool sameUserData(const UserData& a, const UserData& b) {
    if (a.categories.size() != b.categories.size()) return false;
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        const CustomerCategory& x = a.categories[i];
        const CustomerCategory& y = b.categories[i];
        if (x.name != y.name || x.entries.size() != y.entries.size()) return false;
        // An empty vector may give a null data(), which memcmp must not receive even for zero
        // bytes, so empty lists are settled by the size comparison alone.
        if (!x.entries.empty() && std::memcmp(x.entries.data(), y.entries.data(),
                                              x.entries.size() * sizeof(RecordLocator)) != 0)
            return false;
    }
    return true;
}

// Header fields of a version read from the server: "Y M D H M S" in UTC+8.
MarketingRecord versionFrom(const PgResult& r, int row, std::uint32_t recordNo, int statusCol,
                            int noteCol, int timeCol, int authorCol) {
    // A version from the server has no place in the local journal, so both offsets are -1. The
    // length is still filled in as header plus note, the size the same version would have as a
    // journal entry.
    MarketingRecord m{};
    m.header.prevOffset = -1;
    m.header.prevLength = 0;
    m.header.recordNo = recordNo;
    m.header.entryOffset = -1;
    m.header.status = static_cast<std::int32_t>(r.number(row, statusCol));
    m.note = r.bytes(row, noteCol);
    m.header.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + m.note.size());
    // The fields start at zero because sscanf leaves those it cannot read untouched. "2024 03 05
    // 14 07 09" gives year 2024, month 3, day 5 and 14:07:09.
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

// Five columns in a fixed order, which the callers pass to versionFrom() by index. A query
// starting with them uses 1 to 4 for status, note, time and author; one that puts record_no in
// front uses 2 to 5. The time is taken to UTC and moved by 8 hours, so the session's time zone has
// no effect: 20:30 UTC on 31 January reads as 04:30 on 1 February.
constexpr const char* kVersionColumns =
    "id, status, note, to_char((changed_at AT TIME ZONE 'UTC') + interval '8 hours', 'YYYY MM DD "
    "HH24 MI SS'), "
    "author";

// A stable id for a version brought in from the local journal, so joining twice brings it once.
std::string uploadIdOf(const std::string& key) {
    // Two hashes of the same key with different starting values supply the digits, and the fixed 4
    // and 8 give the text the form of a version 4 UUID, as the server's uuid parameter needs. The
    // same key must go on giving the same text: a change to the hash, the seed or the format would
    // give versions already uploaded new ids, and they would be brought in twice.
    const std::uint64_t a = platform::fnv1a64(key),
                        b = platform::fnv1a64(key, 0x9e3779b97f4a7c15ull);
    // The text is 36 characters, so with its terminator it fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012llx",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xffff),
                  static_cast<unsigned>(a & 0xfff), static_cast<unsigned>((b >> 48) & 0xfff),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

std::string uploadId(const std::string& role, std::uint32_t recordNo,
                     const MarketingEntryHeader& h) {
    // The line breaks keep neighbouring numbers apart: without them 12 and 3 would make the same
    // key as 1 and 23. Offset and length tell the versions of one company apart, so the header has
    // to come from the journal; versionFrom() gives every version the offset -1.
    return uploadIdOf(role + '\n' + std::to_string(recordNo) + '\n' +
                      std::to_string(h.entryOffset) + '\n' + std::to_string(h.entryLength));
}

// The same for a call-back brought in (a different key shape: "callback", number, time).
std::string callbackUploadId(const std::string& role, const DueCallback& c) {
    // The due time is part of the key, so a call-back moved to another time since the last upload
    // counts as a new change.
    return uploadIdOf(role + "\ncallback\n" + std::to_string(c.recordNo) + '\n' +
                      callbackTimeText(c.due));
}

// Sends one change over `conn`; the server's word in `outcome` ("done", "seen", "exists",
// "no_category", "not_filed" or the error).
enum class SendResult { applied, refused, lost };
// Sends by kind: a call-back, a note, or one of the category changes. "Lost" means the change may
// be tried again, "refused" that the server answered and repeating it would not help. The change's
// id goes along as the first parameter in each case, so a repeat reaches the server under the same
// id. versionId and cameSecond may be null and are written for notes only; `outcome` stays as it
// was when the connection is already closed.
SendResult sendChange(PgConnection& conn, const TeamChange& c, std::string& outcome,
                      long long* versionId, bool* cameSecond) {
    if (!conn.isOpen()) return SendResult::lost;
    if (c.kind == ChangeKind::callback) {
        // A call-back carries its time as text in `note`. Empty text becomes an SQL null, which is
        // how clearCallback() asks for the removal.
        PgParam due = PgParam::text(c.note);
        due.null = c.note.empty();
        const PgResult r =
            conn.exec("SELECT apply_callback_change($1::uuid, $2, $3::timestamp)",
                      {PgParam::text(c.id), PgParam::text(std::to_string(c.recordNo)), due});
        if (!r.ok() || r.rows() != 1) {
            outcome = r.errorMessage();
            return connectionLost(conn, r) ? SendResult::lost : SendResult::refused;
        }
        // For a call-back one returned row is enough to count as applied; the text is passed on
        // but not examined, unlike the outcome of a category change below.
        outcome = r.text(0, 0);
        return SendResult::applied;
    }
    if (c.kind == ChangeKind::note) {
        const PgResult r = conn.exec(
            "SELECT version_id, came_second FROM save_marketing_version($1::uuid, $2, $3, $4, "
            "$5::timestamptz, $6)",
            {PgParam::text(c.id), PgParam::text(std::to_string(c.recordNo)),
             PgParam::text(std::to_string(c.status)), PgParam::bytes(c.note),
             PgParam::text(c.changedAt), PgParam::text(std::to_string(c.base))});
        if (!r.ok() || r.rows() != 1) {
            outcome = r.errorMessage();
            return connectionLost(conn, r) ? SendResult::lost : SendResult::refused;
        }
        if (versionId != nullptr) *versionId = r.number(0, 0);
        if (cameSecond != nullptr) *cameSecond = r.text(0, 1) == "t";
        outcome = "done";
        return SendResult::applied;
    }

    const std::string apply =
        "SELECT apply_category_change($1::uuid, $2, $3, $4::bigint[], $5::bigint[], $6::integer[], "
        "$7::integer[])";
    // The first three parameters serve both ways of sending. The array way adds $4 to $7 to them,
    // while the COPY way reads the same four lists from the temporary table.
    std::vector<PgParam> params{PgParam::text(c.id), PgParam::text(changeKindName(c.kind)),
                                PgParam::bytes(c.category)};
    PgResult r;
    if (c.kind == ChangeKind::file && c.locators.size() >= kCopyFrom) {
        // Many companies at once: the locators go by COPY into a temporary table, applied in
        // the same transaction (with room for the server's time on a large filing).
        std::string rows;
        rows.reserve(c.locators.size() * 32);
        for (std::size_t i = 0; i < c.locators.size(); ++i) {
            const RecordLocator& l = c.locators[i];
            // The first column is the position in the list. A table keeps no order of its own, so
            // array_agg sorts by it, which preserves the order of filing and keeps the four arrays
            // in step with each other.
            rows += std::to_string(i) + '\t' + std::to_string(l.recordNo) + '\t' +
                    std::to_string(l.fileOffset) + '\t' + std::to_string(l.fileNo) + '\t' +
                    std::to_string(l.liveFlag) + '\n';
        }
        // The client's deadline is widened to 60 seconds and the server's to 55, so here too the
        // server gives up first and its error can still be read. Both ways out of this branch put
        // the normal deadline back.
        conn.setAnswerDeadline(std::chrono::seconds(60));
        const PgResult begin = conn.exec("BEGIN");
        // SET LOCAL ends with the transaction, so the session's own statement timeout returns by
        // itself after COMMIT or ROLLBACK.
        const PgResult local = conn.exec("SET LOCAL statement_timeout = '55s'");
        const PgResult temp = conn.exec(
            "CREATE TEMP TABLE zorvik_incoming (k bigint, r bigint, o bigint, f integer, l "
            "integer) ON COMMIT DROP");
        if (!begin.ok() || !local.ok() || !temp.ok() ||
            !conn.copyIn("COPY zorvik_incoming (k, r, o, f, l) FROM STDIN", rows)) {
            // A failed statement leaves the transaction aborted, and the session accepts nothing
            // else until it is rolled back. The temporary table goes with it, so the next large
            // filing can create it again under the same name.
            if (conn.isOpen()) conn.exec("ROLLBACK");
            conn.setAnswerDeadline(kStatementDeadline);
            outcome = conn.error();
            return conn.isOpen() ? SendResult::refused : SendResult::lost;
        }
        r = conn.exec(
            "SELECT apply_category_change($1::uuid, $2, $3, (SELECT array_agg(r ORDER BY k) FROM "
            "zorvik_incoming), "
            "(SELECT array_agg(o ORDER BY k) FROM zorvik_incoming), (SELECT array_agg(f ORDER BY "
            "k) FROM "
            "zorvik_incoming), (SELECT array_agg(l ORDER BY k) FROM zorvik_incoming))",
            params);
        // A failed COMMIT means nothing was stored although the function had answered. Its result
        // takes the place of the function's, so the test below sees a failure instead of "done".
        const PgResult commit = r.ok() ? conn.exec("COMMIT") : conn.exec("ROLLBACK");
        if (r.ok() && !commit.ok()) r = commit;
        conn.setAnswerDeadline(kStatementDeadline);
    } else {
        // The field numbers 0 to 3 fill $4 to $7 in the order record number, file offset, file
        // number, live flag, which has to match the order in arrayOf().
        for (int f = 0; f < 4; ++f) params.push_back(PgParam::text(arrayOf(c.locators, f)));
        r = conn.exec(apply, params);
    }
    if (!r.ok() || r.rows() != 1) {
        outcome = r.errorMessage();
        return connectionLost(conn, r) ? SendResult::lost : SendResult::refused;
    }
    outcome = r.text(0, 0);
    // "seen" counts as success. "exists", "no_category" and "not_filed" come back as refused, and
    // commitCategories() decides which of them still leave the team as the user wanted it.
    return outcome == "done" || outcome == "seen" ? SendResult::applied : SendResult::refused;
}

// The team's categories and their companies, in the team's order; nullopt when the read failed.
std::optional<UserData> fetchCategories(PgConnection& conn) {
    // The rows arrive sorted by category and are grouped by a change of name. The left join keeps
    // a category without companies as one row with nulls: (A,7), (A,9), (B,null) become A with two
    // companies and B with none.
    const PgResult r = conn.exec(
        "SELECT c.name, e.record_no, e.file_offset, e.file_no, e.live_flag FROM categories c "
        "LEFT JOIN category_entries e ON e.category_id = c.id ORDER BY c.id, e.seq");
    if (!r.ok()) return std::nullopt;
    UserData team;
    std::string lastName;
    bool first = true;
    for (int i = 0; i < r.rows(); ++i) {
        std::string name = r.bytes(i, 0);
        // `first` is tested as well because lastName starts empty: a first category whose name is
        // empty would otherwise open no group, and back() would be called on an empty list.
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
    return team;
}

// Every call-back of the team by record number; nullopt when the read failed.
std::optional<std::map<std::uint32_t, CallbackTime>> fetchCallbacks(PgConnection& conn) {
    // The times are written to the minute in the form parseCallbackTime() reads. A row whose time
    // it cannot read is left out of the map.
    const PgResult r = conn.exec(
        "SELECT record_no, to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks ORDER BY record_no");
    if (!r.ok()) return std::nullopt;
    std::map<std::uint32_t, CallbackTime> team;
    for (int i = 0; i < r.rows(); ++i) {
        CallbackTime t;
        if (parseCallbackTime(r.text(i, 1), t))
            team[static_cast<std::uint32_t>(r.number(i, 0))] = t;
    }
    return team;
}

// The team's newest versions for a job on another thread, over a connection of its own
// (never the store's). A team that cannot be reached when the job starts is read as the store
// reads it offline: from the local journal.
class TeamBatchReader : public MarketingBatchReader {
  public:
    // `marketing` (the local journal) outlives the reader.
    TeamBatchReader(std::string conninfo, MarketingStore& marketing)
        : conninfo_(std::move(conninfo)), marketing_(marketing) {}
    // The first call decides the source for the reader's whole life: the team when the connection
    // succeeds, otherwise the journal. One job therefore does not mix the two. A query that fails
    // later is reported through `error` instead of switching to the journal.
    bool readNewest(const std::vector<std::uint32_t>& recordNos,
                    std::map<std::uint32_t, MarketingRecord>& out, std::string& error) override {
        if (!tried_) {
            tried_ = true;
            if (!conn_.connect(conninfo_, 3)) journal_ = makeJournalBatchReader(marketing_);
        }
        if (journal_) return journal_->readNewest(recordNos, out, error);
        // A company without versions brings no row, so clearing the map makes its absence there
        // mean "none" and not something left from the previous batch.
        out.clear();
        std::string numbers = "{";
        for (const std::uint32_t n : recordNos) {
            if (numbers.size() > 1) numbers += ',';
            numbers += std::to_string(n);
        }
        numbers += '}';
        // DISTINCT ON keeps the first row of each record_no, so the sort decides which version
        // that is: the latest changed_at and, for equal times, the higher id. An empty list of
        // numbers is sent as "{}" and matches no row.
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
    MarketingStore& marketing_;
    std::unique_ptr<MarketingBatchReader> journal_;
};

std::string cameSecondText() {
    return platform::toGbk(
        "同事在您之前保存了这家公司的营销记录；两个版本都已保存在历史记录中，显示最新的版本。");
}

}  // namespace

std::string offlineText() { return platform::toGbk("离线"); }
std::string onlineText() { return platform::toGbk("已连接团队"); }
std::string categoryGoneText(const std::string& category) {
    // The name is joined in as it stands, between two converted pieces. It is GBK already, and
    // converting the finished sentence would convert it a second time.
    return platform::toGbk("客户类别“") + category +
           platform::toGbk("”已被同事删除，归类未能完成。");
}

// What a caller waits for: a job run on the worker, or the server's answer to one change.
struct TeamStore::Answer {
    // The caller and the worker hold this through a shared_ptr, so an answer that comes after the
    // caller has left still has somewhere to go. Both sides read and write the fields under the
    // worker's mutex.
    bool done = false;       // finished (the fields below hold its outcome)
    bool abandoned = false;  // the caller stopped waiting
    Sent sent = Sent::lost;
    std::string outcome;
    long long versionId = 0;
    bool cameSecond = false;
    TeamChange change;
};

// The thread that owns the connection. Everything between it and the store's caller passes
// under `m`; the connection itself is touched by the worker's thread only.
struct TeamStore::Worker {
    Worker(std::string info, DatabaseIdentity id, ChangeQueue& q)
        : conninfo(std::move(info)), identity(std::move(id)), queue(q) {
        // Non-blocking, so run() can read it until nothing is left without getting stuck, and
        // closed on exec so that a child process does not inherit it.
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Worker() {
        {
            // The flag is set before the signal, so the woken loop is sure to find it. The
            // descriptor is closed after the join because run() polls it to the end. The join
            // waits for the job or statement in progress, so destruction can take as long as that
            // does.
            const std::lock_guard<std::mutex> hold(m);
            stopping = true;
        }
        signal();
        if (thread.joinable()) thread.join();
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Constant, so the caller's thread can read it without the mutex when it makes a reader or
    // counter with a connection of its own.
    const std::string conninfo;
    const DatabaseIdentity identity;
    // The caller's thread appends changes; the worker reads them and clears the file once it has
    // sent them.
    ChangeQueue& queue;
    PgConnection conn;  // worker thread only
    std::thread thread;
    int wakeFd = -1;

    std::mutex m;
    // Serves both start(), waiting for the first attempt, and callers waiting for answers. That is
    // why it is signalled with notify_all and each waiter tests its own condition.
    std::condition_variable cv;
    // Under m: what the caller asks for.
    bool stopping = false;
    // Run on the worker in the order they came, with the mutex released. A job may therefore lock
    // `m` itself, and it has to for anything the caller's thread also reads.
    std::deque<std::function<void()>> jobs;
    bool flushWanted = false;
    std::map<std::string, std::shared_ptr<Answer>> watches;  // change id -> its waiting caller
    // Called with `m` held, so it must not call back into the store or wait for the thread that
    // does; it should do no more than post an event that leads to poll().
    std::function<void()> wake;
    // Under m: what the worker brings.
    bool attempted = false;  // the first connection attempt has ended
    // Becomes true only once the queue has been sent and both copies have been fetched, not as
    // soon as the server answers.
    bool online = false;
    std::optional<std::string> status;  // a new text for the status line
    bool refused = false;               // the team cannot be used (never again)
    std::string lastError;
    // Kept when the connection is lost, because the local counts still need the user's name.
    std::string role;
    // A complete copy and not a list of differences. A newer one replaces one that poll() has not
    // yet taken, and nothing is lost by that.
    std::optional<UserData> categories;
    std::optional<std::map<std::uint32_t, CallbackTime>> callbacks;
    std::vector<std::uint32_t> changedRecords;
    std::vector<std::string> messages;
    // A company shown while the team had no version of it is kept with 0, so its first version
    // counts as newer. One that is not in the map has not been loaded from the team, and nothing
    // is reported for it.
    std::map<std::uint32_t, long long> seen;      // newest version id each company was shown with
    std::map<std::uint32_t, long long> reported;  // newest version id reported as news
    bool news = false;                            // something for poll() to take

    // Worker thread only.
    std::chrono::steady_clock::time_point nextAttempt{};
    bool saidOffline = false;    // the status line says "离线"
    // If the queue file cannot be cleared after a pass, these ids stop the next pass from sending
    // the same lines again.
    std::set<std::string> sent;  // queue lines sent since the queue was last removed

    void signal() const {
        if (wakeFd < 0) return;
        // An eventfd adds up what is written to it, so several signals before the worker wakes
        // cause one pass through its loop, which looks at all the work waiting.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    // REQUIRES: m held. Tells the caller's thread there is something to take.
    void wakeCaller() {
        // The flag stays set even when no callback is installed yet; setWakeup() looks at it and
        // passes the missed wake-up on.
        news = true;
        if (wake) wake();
    }

    void run();
    void connect();
    bool afterConnect();
    void goOffline(const std::string& why);
    void failWatches();
    bool flushQueue();
    // Takes in every notification that has come, also those libpq read while this answered
    // earlier ones: the socket shows nothing of them, so no poll would wake for them.
    void readNotifications();
    // One pass over the notifications libpq holds; false when it held none.
    bool readNotificationsOnce();
    // Fetches the team's copy with `fetch` (categories or call-backs), leaves it in `slot` for
    // poll() and wakes the caller; nothing when the fetch failed.
    template <class Fetch, class Slot>
    void publish(Fetch fetch, Slot& slot) {
        // The query runs without the mutex, so the user's thread is not held up by a slow server.
        // The lock is taken only to put the finished copy in place.
        auto team = fetch(conn);
        if (!team) return;
        const std::lock_guard<std::mutex> hold(m);
        slot = std::move(*team);
        wakeCaller();
    }
};

// One pass connects if it is time, runs the jobs, sends the queue, reads notifications and then
// sleeps until the wake descriptor, the server's socket or the next attempt. Connecting comes
// first because uploadAfterFirstAttempt() relies on its job running after an attempt.
void TeamStore::Worker::run() {
    conn.setAnswerDeadline(kStatementDeadline);
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(m);
            if (stopping) return;
        }
        bool refusedNow;
        {
            const std::lock_guard<std::mutex> hold(m);
            refusedNow = refused;
        }
        // nextAttempt starts at the clock's zero, so the first attempt is made without a pause. A
        // refusal by the team ends the attempts for as long as this worker lives.
        if (!conn.isOpen() && !refusedNow && std::chrono::steady_clock::now() >= nextAttempt)
            connect();
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> hold(m);
                if (stopping) return;
                if (jobs.empty()) break;
                // The job is taken out under the mutex and run after it is released. Jobs lock the
                // same mutex, which is not recursive, and would otherwise block themselves.
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        bool flush;
        {
            // The request is cleared before the flush and not after it. A change queued during the
            // flush sets it again and is handled in the next pass.
            const std::lock_guard<std::mutex> hold(m);
            flush = flushWanted;
            flushWanted = false;
        }
        // Without a connection the waiting callers are released at once instead of waiting out
        // their time. Their changes stay in the file, and afterConnect() sends them.
        if (flush && conn.isOpen())
            flushQueue();
        else if (flush)
            failWatches();
        if (conn.isOpen()) readNotifications();

        // -1 makes poll wait without limit, which suits an open connection or a team that refused.
        // Otherwise it waits for the time left: 1400 when the next attempt is 1.4 seconds away,
        // and 0 when it is overdue, since a negative value would mean no limit. refusedNow was
        // read before connect(), so a refusal found there costs one more pass with 0.
        int timeout = -1;
        if (!conn.isOpen() && !refusedNow) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextAttempt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0},
                         {conn.isOpen() ? PQsocket(conn.raw()) : -1, POLLIN, 0}};
        ::poll(fds, conn.isOpen() ? 2 : 1, timeout);
        std::uint64_t drained;
        // Read until it is empty; a counter left above zero would make the next poll return at
        // once, and the loop would spin.
        while (::read(wakeFd, &drained, sizeof drained) > 0) {
        }
        // Hang-up and error are tested along with readable data, because a connection the server
        // closed may show itself that way. PQconsumeInput then finds the broken connection and
        // returns 0.
        if (conn.isOpen() && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            PQconsumeInput(conn.raw()) == 0)
            goOffline(conn.error().empty() ? PQerrorMessage(conn.raw()) : conn.error());
    }
}

// The connection is made in small steps with a short sleep between them, so the destructor does
// not have to wait for a server that stays silent: `stopping` is looked at about every 5 ms. The
// whole attempt is limited by kConnectLimit.
void TeamStore::Worker::connect() {
    bool ok = conn.startConnect(conninfo, 3);
    const auto end = std::chrono::steady_clock::now() + kConnectLimit;
    while (ok) {
        const int r = conn.pollConnect();
        if (r == 1) break;
        if (r == -1 || std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        {
            const std::lock_guard<std::mutex> hold(m);
            if (stopping) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // True here means "do not retry" and not "online": afterConnect() also returns it when the
    // team refused or when it has gone offline itself.
    if (ok) ok = afterConnect();
    if (!ok) {
        std::string why = conn.error();
        if (why.empty()) why = "no answer from the server";
        goOffline(why);
    }
    // Set after success and failure alike, since start() waits for the end of the attempt and not
    // for a connection. The lock comes after goOffline(), which takes the same mutex.
    const std::lock_guard<std::mutex> hold(m);
    attempted = true;
    cv.notify_all();
}

// Checks membership, schema version and company database, in that order, before anything is sent
// or fetched. A check that could not be carried out returns false and is retried after a pause. A
// check that says no closes the connection and sets `refused`, which ends the retries.
bool TeamStore::Worker::afterConnect() {
    const int member = teamMembership(conn);
    if (member < 0) return false;
    if (member == 0) {
        // Taken out of the group since joining: the server would refuse every change.
        const std::string name = conn.role();
        conn.close();
        const std::lock_guard<std::mutex> hold(m);
        refused = true;
        messages.push_back(notMemberText(name, "无法连接团队；程序使用本机的数据。"));
        status = offlineText();
        wakeCaller();
        return true;  // not a failure to retry
    }
    // An equal or lower version goes on; a negative one means it could not be read and is treated
    // as a failed attempt.
    const int version = teamSchemaVersion(conn);
    if (version > knownTeamSchemaVersion()) {
        // A newer program changed the schema: its functions may mean something else now.
        conn.close();
        const std::lock_guard<std::mutex> hold(m);
        refused = true;
        messages.push_back(newerTeamSchemaText(version));
        status = offlineText();
        wakeCaller();
        return true;  // not a failure to retry
    }
    if (version < 0) return false;
    const TeamIdentity team = checkTeamIdentity(conn, identity);
    if (team == TeamIdentity::failed) return false;
    if (team == TeamIdentity::different || team == TeamIdentity::notRecorded) {
        // sameByName (a record an older release made) keeps a joined member working.
        conn.close();
        const std::lock_guard<std::mutex> hold(m);
        refused = true;
        messages.push_back(platform::toGbk(
            team == TeamIdentity::different
                ? "团队使用的公司数据库与本机的公司数据库不同，无法连接团队；程序使用本机的数据。"
                : "团队尚未登记它使用的公司数据库，无法连接团队；程序使用本机的数据。"));
        status = offlineText();
        wakeCaller();
        return true;
    }
    const bool timeout = setStatementTimeout(conn);
    // Listening starts before the copies are fetched. A colleague's change made in between is then
    // either in the copy or announced afterwards; the other way round it could be missed until the
    // next change.
    const PgResult listen = conn.exec("LISTEN zorvik_team");
    const std::string name = conn.role();
    if (!timeout || !listen.ok() || name.empty()) return false;
    {
        const std::lock_guard<std::mutex> hold(m);
        role = name;
    }
    // The user's own waiting changes go out before the team's copy is read. The copy then contains
    // them; otherwise takeAll() would replace the local data with a state from before the offline
    // work.
    if (!flushQueue()) return true;  // gone offline already
    const auto teamCategories = fetchCategories(conn);
    const auto teamCallbacks = fetchCallbacks(conn);
    if (!teamCategories || !teamCallbacks) return false;
    // Both copies and `online` appear under one lock, so the caller's thread does not see the
    // store online without the data that belongs to it.
    const std::lock_guard<std::mutex> hold(m);
    categories = *teamCategories;
    callbacks = *teamCallbacks;
    online = true;
    lastError.clear();
    // The connected text is shown only after an offline text. A first attempt that succeeds leaves
    // the status line alone.
    if (saidOffline) status = onlineText();
    saidOffline = false;
    wakeCaller();
    return true;
}

// Must be called without the mutex, which it takes itself. Waiting callers are released with
// "lost", which for a change means it stays in the queue file and goes out after the next
// connection.
void TeamStore::Worker::goOffline(const std::string& why) {
    conn.close();
    nextAttempt = std::chrono::steady_clock::now() + kRetryAfter;
    const std::lock_guard<std::mutex> hold(m);
    lastError = why;
    // The offline text is put up when the connection drops or when the first attempt fails. Later
    // failed attempts keep the status line as it is instead of writing it again every few seconds.
    if (online || !saidOffline) status = offlineText();
    saidOffline = true;
    online = false;
    for (auto& [id, answer] : watches) {
        answer->done = true;
        answer->sent = Sent::lost;
    }
    watches.clear();
    cv.notify_all();
    wakeCaller();
}

void TeamStore::Worker::failWatches() {
    // Unlike goOffline(), this leaves the status, the last error and the time of the next attempt
    // alone, so a change made while offline does not push the reconnect back.
    const std::lock_guard<std::mutex> hold(m);
    for (auto& [id, answer] : watches) {
        answer->done = true;
        answer->sent = Sent::lost;
    }
    watches.clear();
    cv.notify_all();
}

// Sends the queued changes in file order and clears the file once none is left. A lost connection
// stops it at the first unsent change, so later ones do not overtake it. Should the program end
// before the file is cleared, the same changes go out again under the same ids. Returns false when
// the connection is gone.
bool TeamStore::Worker::flushQueue() {
    bool pullAfter = false;
    for (;;) {
        const std::vector<TeamChange> changes = queue.readAll();
        for (const TeamChange& c : changes) {
            if (sent.count(c.id) != 0) continue;
            std::string outcome;
            long long version = 0;
            bool second = false;
            const SendResult s = sendChange(conn, c, outcome, &version, &second);
            if (s == SendResult::lost) {
                goOffline(conn.error());
                return false;
            }
            sent.insert(c.id);
            // Taken anew for each change and released at the end of the pass, so the next
            // statement runs without it.
            const std::lock_guard<std::mutex> hold(m);
            // The user's own version is noted as shown already, so a later notification does not
            // report it as a colleague's news.
            if (s == SendResult::applied && c.kind == ChangeKind::note) seen[c.recordNo] = version;
            const auto w = watches.find(c.id);
            // True while the caller still waits. It then deals with the outcome itself; otherwise
            // the outcome has to reach the user as a message through poll().
            const bool told = w != watches.end() && !w->second->abandoned;
            if (told) {
                Answer& a = *w->second;
                a.done = true;
                a.sent = s == SendResult::applied ? Sent::applied : Sent::refused;
                a.outcome = outcome;
                a.versionId = version;
                a.cameSecond = second;
            }
            if (w != watches.end()) watches.erase(w);
            // The local copy may already contain what the team refused, because a change that was
            // only queued is installed at once. Fetching the categories brings the local copy back
            // in line.
            if (s == SendResult::refused) {
                pullAfter = true;
                // Nobody waits for this answer any more: the user hears of it now.
                if (!told && outcome == "no_category" && c.kind == ChangeKind::file)
                    messages.push_back(categoryGoneText(c.category));
            } else if (!told && second) {
                messages.push_back(cameSecondText());
            }
            cv.notify_all();
            if (!told) wakeCaller();
        }
        // Clears the file only if it still holds just the changes read above, so one appended
        // during the sending is not removed unsent. When that fails and the count has grown, the
        // loop goes round and `sent` skips what has gone out. An unchanged count means another
        // round would not help.
        if (queue.clearIfOnly(changes.size())) {
            sent.clear();
            break;
        }
        // Changes were appended meanwhile: send those too.
        if (queue.readAll().size() == changes.size()) break;  // damaged lines: keep the file
    }
    // One fetch after the whole queue, however many changes were refused, and after the last one,
    // so the copy takes in everything sent.
    if (pullAfter) publish(fetchCategories, categories);
    return conn.isOpen();
}

void TeamStore::Worker::readNotifications() {
    while (conn.isOpen() && readNotificationsOnce()) {
    }
}

bool TeamStore::Worker::readNotificationsOnce() {
    if (PQconsumeInput(conn.raw()) == 0) {
        goOffline(PQerrorMessage(conn.raw()));
        return false;
    }
    bool any = false, categoriesChanged = false, callbacksChanged = false, notes = false;
    // A notification names the server process that sent it. Changes made over this connection
    // carry its own number and are skipped; those from another connection, even one of the same
    // user, count as a colleague's.
    const int self = PQbackendPID(conn.raw());
    while (PGnotify* n = PQnotifies(conn.raw())) {
        any = true;
        // The text names the changed table. Anything but the two names below, an empty text
        // included, leads to a fetch of the categories.
        const std::string table = n->extra != nullptr ? n->extra : "";
        // This program's own changes are known here already.
        if (n->be_pid != self) {
            if (table == "callbacks")
                callbacksChanged = true;
            else if (table == "marketing_versions")
                notes = true;
            else
                categoriesChanged = true;
        }
        // libpq allocates each notification and leaves it to the caller to free. The table name
        // was copied into a string before this.
        PQfreemem(n);
    }
    // The flags gather the whole batch, so fifty filings by a colleague cost one fetch and not
    // fifty.
    if (categoriesChanged) publish(fetchCategories, categories);
    if (callbacksChanged) publish(fetchCallbacks, callbacks);
    if (!notes) return any;
    // Which of the companies shown here got a newer version (one query for all).
    std::map<std::uint32_t, long long> shown;
    {
        const std::lock_guard<std::mutex> hold(m);
        // Copied so that the query can run without the mutex. A company loaded meanwhile is
        // missing from this round and is compared at the next notification.
        shown = seen;
    }
    if (shown.empty()) return any;
    std::string numbers = "{";
    for (const auto& [recordNo, version] : shown) {
        if (numbers.size() > 1) numbers += ',';
        numbers += std::to_string(recordNo);
    }
    numbers += '}';
    // Compares by the highest id, not by the time of change, because `seen` also holds highest
    // ids.
    const PgResult r = conn.exec(
        "SELECT record_no, max(id) FROM marketing_versions WHERE record_no = "
        "ANY ($1::bigint[]) GROUP BY record_no ORDER BY record_no",
        {PgParam::text(numbers)});
    if (!r.ok()) {
        if (connectionLost(conn, r)) goOffline(conn.error());
        return false;
    }
    const std::lock_guard<std::mutex> hold(m);
    bool newer = false;
    for (int i = 0; i < r.rows(); ++i) {
        const auto recordNo = static_cast<std::uint32_t>(r.number(i, 0));
        const long long newest = r.number(i, 1);
        const auto at = shown.find(recordNo);
        // A company not reported before starts at 0 here. Shown with version 40 and now at 42, it
        // is reported and 42 is remembered; a second notification finds 42 again and stays quiet,
        // while 43 would be reported.
        long long& told = reported[recordNo];
        if (at != shown.end() && newest > at->second && newest > told) {
            told = newest;  // one report per new version, however many notifications came
            changedRecords.push_back(recordNo);
            newer = true;
        }
    }
    if (newer) wakeCaller();
    return any;
}

// No thread starts and no connection is made here; that is left to startInBackground(). The worker
// keeps a reference to queue_, so the queue has to outlive it.
TeamStore::TeamStore(std::string conninfo, std::string userFolder, DatabaseIdentity identity,
                     UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks,
                     platform::MessageSink& ui, platform::WindowFields& fields)
    : userData_(userData),
      marketing_(marketing),
      callbacks_(callbacks),
      ui_(ui),
      fields_(fields),
      userFolder_(std::move(userFolder)),
      identity_(std::move(identity)),
      queue_(userFolder_ + "/team-queue.log"),
      worker_(std::make_unique<Worker>(std::move(conninfo), identity_, queue_)) {}

void TeamStore::installLocal(UserData&& data) {
    if (userData_.commit(std::move(data)) != 0) userData_.data() = std::move(data);
}

TeamStore::~TeamStore() {
    // The callback is removed first, so the worker cannot call into a user interface that is being
    // taken down while its thread is being joined.
    setWakeup({});
    worker_.reset();
}

void TeamStore::startInBackground() {
    // A joinable thread means the worker is running already, so start() and
    // uploadAfterFirstAttempt() may both call this in either order.
    if (worker_->thread.joinable()) return;
    // Done before the thread starts, while nothing else reads or writes the queue file.
    const std::string damaged = queue_.setAsideDamaged();
    if (!damaged.empty()) ui_.showMessage(damaged);
    Worker* w = worker_.get();
    w->thread = std::thread([w] { w->run(); });
}

bool TeamStore::start() {
    startInBackground();
    {
        std::unique_lock<std::mutex> hold(worker_->m);
        // Ends early when the attempt ends, in success or failure. After kFirstAttemptWait the
        // program goes on offline, and the worker keeps trying behind it.
        worker_->cv.wait_for(hold, kFirstAttemptWait, [this] { return worker_->attempted; });
    }
    takeAll();
    return online();
}

void TeamStore::setWakeup(std::function<void()> wake) {
    const std::lock_guard<std::mutex> hold(worker_->m);
    worker_->wake = std::move(wake);
    // News that came before a callback was installed would otherwise lie unnoticed until the next
    // event.
    if (worker_->wake && worker_->news) worker_->wake();
}

void TeamStore::setAnswerWait(std::chrono::milliseconds wait) { answerWait_ = wait; }

void TeamStore::takeState() {
    std::optional<std::string> status;
    {
        // The values are copied under the mutex and the status line is set after its release, so
        // the worker is not held up by the user interface. The swap empties the worker's text, so
        // each text is shown once.
        const std::lock_guard<std::mutex> hold(worker_->m);
        online_ = worker_->online;
        identityRefused_ = worker_->refused;
        lastError_ = worker_->lastError;
        role_ = worker_->role;
        status.swap(worker_->status);
    }
    if (status) fields_.setText(platform::Field::statusLine, *status);
}

bool TeamStore::poll() {
    // A message box shown by a change runs the event loop, and with it the wake-up that calls
    // poll: nothing may happen underneath an operation.
    if (busy_ > 0) return false;
    const Busy busy(busy_);
    return takeAll();
}

// Takes what the worker left under one lock and then brings the local stores in line with it.
// Messages are shown last: a message box runs the event loop, and by then the stores already hold
// the new state. True tells the caller that something on screen may be out of date.
bool TeamStore::takeAll() {
    std::optional<UserData> categories;
    std::optional<std::map<std::uint32_t, CallbackTime>> callbacks;
    std::vector<std::uint32_t> changed;
    std::vector<std::string> messages;
    bool news;
    {
        const std::lock_guard<std::mutex> hold(worker_->m);
        categories.swap(worker_->categories);
        callbacks.swap(worker_->callbacks);
        changed.swap(worker_->changedRecords);
        messages.swap(worker_->messages);
        news = worker_->news;
        worker_->news = false;
    }
    takeState();
    bool shownChanged = !changed.empty();
    if (categories && !sameUserData(*categories, userData_.data())) {
        installLocal(std::move(*categories));
        shownChanged = true;
    }
    if (callbacks && callbacks_.isOpen()) {
        // The local call-back store follows the team's.
        std::map<std::uint32_t, CallbackTime>& team = *callbacks;
        // Each local entry is cleared, changed or left, and those the team also has are struck
        // from `team`, so what remains is new. With 5 and 8 here and 8 and 9 in the team, 5 is
        // cleared, 8 takes the team's time if it differs, and 9 is added. Only writes that succeed
        // count as a change.
        for (const DueCallback& local : callbacks_.all()) {
            const auto it = team.find(local.recordNo);
            if (it == team.end()) {
                shownChanged |= callbacks_.clear(local.recordNo) == 0;
            } else {
                if (!(it->second == local.due))
                    shownChanged |= callbacks_.save(local.recordNo, it->second) == 0;
                team.erase(it);
            }
        }
        for (const auto& [recordNo, due] : team)
            shownChanged |= callbacks_.save(recordNo, due) == 0;
    }
    changedRecords_.insert(changedRecords_.end(), changed.begin(), changed.end());
    for (const std::string& text : messages) ui_.showMessage(text);
    // Also true when a copy arrived that equals the local one. has_value() still holds after the
    // move above, since moving the content out does not empty an optional.
    return shownChanged || (news && (categories.has_value() || callbacks.has_value()));
}

// Hands a job to the worker and waits for it to end. True means the job ran, not that its query
// succeeded, so callers keep a flag of their own. After false from a timeout the job may still
// run, so it must work on shared or copied data and not on the caller's local variables.
bool TeamStore::runOnWorker(std::function<void()> job, std::chrono::milliseconds wait,
                            const std::shared_ptr<Answer>& answer) {
    Worker& w = *worker_;
    std::unique_lock<std::mutex> hold(w.m);
    if (!w.online || !w.thread.joinable()) return false;
    w.jobs.push_back([&w, job = std::move(job), answer] {
        job();
        const std::lock_guard<std::mutex> done(w.m);
        answer->done = true;
        w.cv.notify_all();
    });
    // Sent with the mutex held; the worker gets at the queue of jobs once wait_for releases it.
    w.signal();
    if (!w.cv.wait_for(hold, wait, [&] { return answer->done; })) {
        answer->abandoned = true;
        return false;
    }
    return true;
}

// Returns the server's answer, or "lost" when none came in time. The caller must look at `queued`
// too: "lost" with `queued` true means the change is on disk and will be sent later, while false
// means it was not recorded at all.
TeamStore::Sent TeamStore::submit(const TeamChange& change, bool& queued, std::string& outcome,
                                  long long* versionId, bool* cameSecond) {
    Worker& w = *worker_;
    auto answer = std::make_shared<Answer>();
    {
        const std::lock_guard<std::mutex> hold(w.m);
        // The watch is entered before the change is written. The worker may be in the middle of a
        // flush, find the new line and answer it at once, and without the watch that answer would
        // miss this caller.
        w.watches[change.id] = answer;
    }
    queued = queue_.append(change);
    if (!queued) {
        // Saved straight away, because the calls that follow may change errno before the message
        // is made.
        const int error = errno;
        {
            const std::lock_guard<std::mutex> hold(w.m);
            w.watches.erase(change.id);
        }
        tell(queueWriteFailedText(queue_.path(), error));
        return Sent::lost;
    }
    Sent sent = Sent::lost;
    {
        std::unique_lock<std::mutex> hold(w.m);
        w.flushWanted = true;
        w.signal();
        // Offline there is no waiting. With the connection open, wait_for gives up the mutex so
        // that the worker can send the change and fill in the answer.
        if (w.online && w.cv.wait_for(hold, answerWait_, [&] { return answer->done; })) {
            sent = answer->sent;
            outcome = answer->outcome;
            if (versionId != nullptr) *versionId = answer->versionId;
            if (cameSecond != nullptr) *cameSecond = answer->cameSecond;
        } else {
            // Not answered in time: it stays queued and is sent when the server answers.
            answer->abandoned = true;
        }
    }
    takeState();
    return sent;
}

// Corrects the local copy at once after a refusal instead of waiting for the fetch flushQueue()
// makes. A removal gets no message, only the correction.
void TeamStore::refusedLocally(const TeamChange& c, const std::string& outcome) {
    if (outcome == "no_category" && c.kind == ChangeKind::file)
        ui_.showMessage(categoryGoneText(c.category));
    // The category goes from the local copy too (the team's order comes with the next pull).
    UserData copy = userData_.data();
    for (auto it = copy.categories.begin(); it != copy.categories.end(); ++it)
        if (it->name == c.category) {
            // The erase invalidates the iterator, so the loop has to end here.
            copy.categories.erase(it);
            installLocal(std::move(copy));
            break;
        }
}

// `result` is the local data as it will look after the change; it is installed once the team has
// accepted the change or it is safely in the queue file. On -1 it is dropped. 0 can therefore mean
// "sent later", with the local copy ahead of the team's until then.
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
    bool queued = false;
    std::string outcome;
    const Sent s = submit(c, queued, outcome);
    if (!queued) return -1;
    if (s == Sent::refused) {
        if (outcome == "no_category" &&
            (c.kind == ChangeKind::file || c.kind == ChangeKind::remove)) {
            // Filing into (or removing from) a category a colleague deleted: refused.
            refusedLocally(c, outcome);
            return -1;
        }
        // These three outcomes are the ones that can mean the work is already done. Any other text
        // is an error from the server, and the local data stays as it was.
        if (outcome != "exists" && outcome != "no_category" && outcome != "not_filed") return -1;
        // A colleague already made the team as this change wanted it (the name added, the
        // category deleted, the company removed): keep the result.
    }
    // Applied, or queued until the server answers.
    installLocal(std::move(result));
    return 0;
}

// 0 stands for a company not loaded from the team, or one that had no version then. The number
// goes to the server with a saved note as the version the user was working from.
long long TeamStore::seenVersion(std::uint32_t recordNo) const {
    const std::lock_guard<std::mutex> hold(worker_->m);
    const auto at = worker_->seen.find(recordNo);
    return at != worker_->seen.end() ? at->second : 0;
}

// Asks the team first and takes its word even when it has no version: the result is then false and
// `out` is left alone. The local journal is used when the server was offline, too slow or failed
// the query.
bool TeamStore::loadMarketingRecord(std::uint32_t recordNo, MarketingRecord& out) {
    const Busy busy(busy_);
    if (!holdsRecord(recordNo)) return false;
    struct Read {
        bool ok = false;
        bool found = false;
        MarketingRecord record;
    };
    auto read = std::make_shared<Read>();
    // The same object goes to the job and to runOnWorker(), which lets the job find out that its
    // caller stopped waiting.
    auto answer = std::make_shared<Answer>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, answer, recordNo] {
            const PgResult r =
                w->conn.exec(std::string("SELECT ") + kVersionColumns +
                                 ", (SELECT max(id) FROM marketing_versions WHERE record_no = $1) "
                                 "FROM marketing_versions WHERE record_no = $1 "
                                 "ORDER BY changed_at DESC, id DESC LIMIT 1",
                             {PgParam::text(std::to_string(recordNo))});
            if (!r.ok()) {
                if (connectionLost(w->conn, r)) w->goOffline(w->conn.error());
                return;
            }
            read->ok = true;
            read->found = r.rows() > 0;
            if (read->found) read->record = versionFrom(r, 0, recordNo, 1, 2, 3, 4);
            // Taken after the query and released when the job returns, because runOnWorker() locks
            // the same mutex right afterwards to mark the job done.
            const std::lock_guard<std::mutex> hold(w->m);
            w->seen[recordNo] = read->found ? r.number(0, 5) : 0;
            // The caller showed the local copy meanwhile: an open dialog shows the team's now.
            if (answer->abandoned && read->found) {
                w->changedRecords.push_back(recordNo);
                w->wakeCaller();
            }
        },
        answerWait_, answer);
    takeState();
    if (finished && read->ok) {
        if (read->found) out = read->record;
        return read->found;
    }
    return marketing_.load(recordNo, out);
}

void TeamStore::tell(const std::string& text) {
    // While a note is being saved the texts are collected for takeNotices() instead of opening a
    // message box in the middle of the operation.
    if (keepingNotices_)
        notices_.push_back(text);
    else
        ui_.showMessage(text);
}

std::vector<std::string> TeamStore::takeNotices() { return std::exchange(notices_, {}); }

// Writes the note to the local journal, then queues it for the team. It returns 0 when the note
// was sent or is waiting in the queue, and -1 for an unknown company, an unwritable queue or a
// refusal.
int TeamStore::saveMarketingRecord(std::uint32_t recordNo, const std::string& noteGbk, int status) {
    const Busy busy(busy_);
    keepingNotices_ = true;
    struct StopKeeping {
        bool& keeping;
        // A destructor resets the flag so that each of the returns below ends the collecting.
        ~StopKeeping() { keeping = false; }
    } stopKeeping{keepingNotices_};
    if (!holdsRecord(recordNo)) return -1;
    TeamChange c;
    c.id = newChangeId();
    c.kind = ChangeKind::note;
    c.recordNo = recordNo;
    c.status = status;
    c.note = noteGbk;
    // The time of saving, not of sending: a note written offline in the morning and sent in the
    // evening keeps the morning's time.
    c.changedAt = utcTimestamp();
    // Read before the change is submitted, because flushQueue() replaces it with the new version's
    // id.
    c.base = seenVersion(recordNo);
    // The local journal keeps its copy (what the program shows while offline).
    if (marketing_.isOpen()) marketing_.save(recordNo, noteGbk, status);
    bool queued = false, second = false;
    std::string outcome;
    long long version = 0;
    const Sent s = submit(c, queued, outcome, &version, &second);
    if (!queued || s == Sent::refused) return -1;
    // If no answer came in time, `second` says nothing yet; flushQueue() then leaves the same text
    // as a message when the change goes through.
    if (s == Sent::applied && second) tell(cameSecondText());
    return 0;
}

std::unique_ptr<MarketingBatchReader> TeamStore::marketingBatchReader() {
    // Brings the online flag up to date first, so the choice between journal and team rests on the
    // worker's latest state.
    takeState();
    if (!online()) return makeJournalBatchReader(marketing_);
    return std::make_unique<TeamBatchReader>(worker_->conninfo, marketing_);
}

std::vector<MarketingRecord> TeamStore::loadMarketingHistory(std::uint32_t recordNo) {
    const Busy busy(busy_);
    struct Read {
        bool ok = false;
        std::vector<MarketingRecord> versions;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, recordNo] {
            const PgResult r = w->conn.exec(std::string("SELECT ") + kVersionColumns +
                                                " FROM marketing_versions WHERE record_no = $1 "
                                                "ORDER BY changed_at DESC, id DESC",
                                            {PgParam::text(std::to_string(recordNo))});
            if (!r.ok()) {
                if (connectionLost(w->conn, r)) w->goOffline(w->conn.error());
                return;
            }
            for (int i = 0; i < r.rows(); ++i)
                read->versions.push_back(versionFrom(r, i, recordNo, 1, 2, 3, 4));
            read->ok = true;
        },
        answerWait_, std::make_shared<Answer>());
    takeState();
    // The job has ended, so nothing else uses the list and it can be moved out. A timeout or a
    // failed query leads to the local journal instead, which matters because an unfinished job may
    // still be filling this list.
    if (finished && read->ok) return std::move(read->versions);
    return marketing_.history(recordNo);
}

int TeamStore::countMarketing(std::int64_t firstDay, std::int64_t lastDay,
                              MarketingStatistics& out) {
    const Busy busy(busy_);
    // Checked before the worker is asked, so a bad range returns -1 at once and is not mistaken
    // for a failed query.
    if (checkStatisticsRange(firstDay, lastDay) != RangeFault::none) return -1;
    struct Read {
        int result = -1;
        bool lost = false;
        MarketingStatistics counted;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    // A copy, because userData_ belongs to the caller's thread and the job may outlast this call.
    const std::vector<CustomerCategory> categories = userData_.data().categories;
    const bool finished = runOnWorker(
        [w, read, firstDay, lastDay, categories] {
            PgResult failure;
            read->result =
                countTeamMarketing(w->conn, firstDay, lastDay, categories, read->counted, &failure);
            if (read->result != 0 && connectionLost(w->conn, failure)) {
                read->lost = true;
                w->goOffline(w->conn.error());
            }
        },
        answerWait_ > kQueryWait ? answerWait_ : kQueryWait, std::make_shared<Answer>());
    takeState();
    // An error from a server that did answer is returned as -1. Only a lost connection, a timeout
    // or being offline leads to the local count, which covers the local journal and not the
    // colleagues' work.
    if (finished && !read->lost) {
        if (read->result == 0) out = read->counted;
        return read->result;
    }
    return countMarketingLocally(firstDay, lastDay, out);
}

int TeamStore::countMarketingLocally(std::int64_t firstDay, std::int64_t lastDay,
                                     MarketingStatistics& out) {
    return computeMarketingStatistics(marketing_, userData_.data(), firstDay, lastDay, out,
                                      platform::toGbk(role_));
}

namespace {

// The team's statistics on another thread, over a connection of its own: the one parked
// by the previous counter when there is one (a new login costs more than the count), so
// opening the window again does not log in again. cancel() shuts the connection's socket down
// (the statement waiting on it ends at once; the socket stays this counter's to close), so a
// window that goes never waits for a server that does not answer.
class TeamCounter : public MarketingCounter {
  public:
    TeamCounter(std::string conninfo, std::vector<CustomerCategory> categories,
                std::shared_ptr<StatisticsConnectionPark> park)
        : conninfo_(std::move(conninfo)),
          categories_(std::move(categories)),
          park_(std::move(park)) {}
    ~TeamCounter() override {
        // A cancelled connection has had its socket shut down and is of no use to the next
        // counter, so it is closed with this object. If a connection is parked already, this one
        // is closed as well.
        if (!conn_ || !conn_->isOpen() || cancelled()) return;
        const std::lock_guard<std::mutex> lock(park_->mutex);
        if (!park_->connection) park_->connection = std::move(conn_);
    }
    int count(std::int64_t firstDay, std::int64_t lastDay, MarketingStatistics& out) override {
        // ready() and finished() enclose each statement: the first gives cancel() a socket to shut
        // down, the second takes it back and drops a result that a cancellation may have cut
        // short.
        if (!ready()) return -1;
        const int result = countTeamMarketing(*conn_, firstDay, lastDay, categories_, out);
        return finished() ? result : -1;
    }
    std::optional<std::vector<std::uint32_t>> companiesCalled(std::int64_t firstDay,
                                                              std::int64_t lastDay, int status,
                                                              const std::string& person) override {
        if (!ready()) return std::nullopt;
        auto found = teamCompaniesCalled(*conn_, firstDay, lastDay, status, person);
        if (!finished()) return std::nullopt;
        return found;
    }
    void cancel() override {
        // Called from another thread while a statement waits. The lock keeps finished() from
        // closing the descriptor between the test and the shutdown. The flag is not reset, so a
        // cancelled counter stays unusable.
        const std::lock_guard<std::mutex> lock(cancelLock_);
        cancelled_ = true;
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }

  private:
    bool cancelled() {
        const std::lock_guard<std::mutex> lock(cancelLock_);
        return cancelled_;
    }
    // Connected (the parked connection, or a new one) and not cancelled; the socket is then
    // cancel()'s until finished().
    bool ready() {
        // Takes the parked connection if there is one, which leaves the park empty for others. One
        // that has been closed since goes through the connect below like a new object.
        if (!conn_) {
            const std::lock_guard<std::mutex> lock(park_->mutex);
            conn_ = std::move(park_->connection);
        }
        if (!conn_) conn_ = std::make_unique<PgConnection>();
        if (!conn_->isOpen()) {
            if (!conn_->startConnect(conninfo_, 3)) return false;
            const auto end = std::chrono::steady_clock::now() + kConnectLimit;
            for (;;) {
                const int r = conn_->pollConnect();
                if (r == 1) break;
                // The cancel flag is looked at between the steps, since there is no shared socket
                // for cancel() to shut down while the connection is still being made.
                if (r == -1 || cancelled() || std::chrono::steady_clock::now() > end) {
                    conn_->close();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The deadlines of the store's own connection (tcp_user_timeout and keepalives
            // come with every connection): a server that does not answer is given up after
            // kStatementDeadline (the connection closed), and the window counts locally.
            conn_->setAnswerDeadline(kStatementDeadline);
            if (!setStatementTimeout(*conn_)) {
                conn_->close();
                return false;
            }
        }
        // The test and the new descriptor come under one lock. A cancel() before it is seen here,
        // and one after it finds the socket; without that, a cancel in between would go unnoticed
        // and the statement would run on.
        const std::lock_guard<std::mutex> lock(cancelLock_);
        if (cancelled_) return false;
        // A socket of its own on the connection: the statement's deadline may close libpq's
        // while cancel() shuts this one down, and its number is never another file's.
        socket_ = ::fcntl(PQsocket(conn_->raw()), F_DUPFD_CLOEXEC, 0);
        return true;
    }
    // The statement has ended; false when it was cancelled.
    bool finished() {
        const std::lock_guard<std::mutex> lock(cancelLock_);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        return !cancelled_;
    }

    std::string conninfo_;
    std::vector<CustomerCategory> categories_;
    // Shared with the store, so a counter that is destroyed later than the store can still park
    // its connection.
    std::shared_ptr<StatisticsConnectionPark> park_;
    std::unique_ptr<PgConnection> conn_;  // the counting thread's
    std::mutex cancelLock_;
    bool cancelled_ = false;  // guarded by cancelLock_
    int socket_ = -1;         // guarded by cancelLock_: the socket a statement waits on
};

}  // namespace

// Null tells the caller the team is offline and there is nothing to count with. The counter gets
// its own copy of the categories, as it runs on another thread.
std::unique_ptr<MarketingCounter> TeamStore::marketingCounter() {
    takeState();
    if (!online()) return nullptr;
    return std::make_unique<TeamCounter>(worker_->conninfo, userData_.data().categories,
                                         statisticsPark_);
}

std::vector<std::uint32_t> TeamStore::companiesCalled(std::int64_t firstDay, std::int64_t lastDay,
                                                      int status, const std::string& person) {
    const Busy busy(busy_);
    struct Read {
        bool ok = false;
        bool lost = false;
        std::vector<std::uint32_t> found;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, firstDay, lastDay, status, person] {
            PgResult failure;
            if (auto found =
                    teamCompaniesCalled(w->conn, firstDay, lastDay, status, person, &failure)) {
                read->found = std::move(*found);
                read->ok = true;
            } else if (connectionLost(w->conn, failure)) {
                read->lost = true;
                w->goOffline(w->conn.error());
            }
        },
        answerWait_ > kQueryWait ? answerWait_ : kQueryWait, std::make_shared<Answer>());
    takeState();
    // A query the server refused gives an empty list here; the local journal is asked only when
    // the team could not be reached or did not finish in time.
    if (finished && !read->lost) return read->found;
    return companiesCalledLocally(firstDay, lastDay, status, person);
}

std::vector<std::uint32_t> TeamStore::companiesCalledLocally(std::int64_t firstDay,
                                                             std::int64_t lastDay, int status,
                                                             const std::string& person) {
    // The local journal holds this user's versions only.
    if (!person.empty() && person != platform::toGbk(role_)) return {};
    return companiesCalledInJournal(marketing_, firstDay, lastDay, status);
}

bool TeamStore::holdsRecord(std::uint32_t recordNo) const {
    // The lower bound is tested first because the subtraction is unsigned: one below the first
    // number would wrap to 4294967295. If the first number were 100 and the count 10, then 100 to
    // 109 would pass.
    return recordNo >= kFirstRecordNo &&
           recordNo - kFirstRecordNo < static_cast<std::uint64_t>(identity_.recordCount);
}

// Saves or, with empty text, clears a call-back. The local store is written after the team's
// answer, so a refusal leaves it untouched; a change that is only queued is written too and shows
// while offline.
int TeamStore::sendCallback(std::uint32_t recordNo, const std::string& dueText) {
    const Busy busy(busy_);
    if (!holdsRecord(recordNo)) return -1;
    TeamChange c;
    c.id = newChangeId();
    c.kind = ChangeKind::callback;
    c.recordNo = recordNo;
    c.note = dueText;
    bool queued = false;
    std::string outcome;
    const Sent s = submit(c, queued, outcome);
    if (!queued || s == Sent::refused) return -1;
    // The local copy follows (what the program shows while offline).
    CallbackTime due;
    if (dueText.empty())
        callbacks_.clear(recordNo);
    else if (parseCallbackTime(dueText, due))
        callbacks_.save(recordNo, due);
    return 0;
}

int TeamStore::saveCallback(std::uint32_t recordNo, const CallbackTime& due) {
    CallbackTime checked;
    const std::string text = callbackTimeText(due);
    // The text is read back before it is sent, so a time that does not survive the conversion is
    // refused here and does not reach the queue.
    if (!parseCallbackTime(text, checked)) return -1;
    return sendCallback(recordNo, text);
}

int TeamStore::clearCallback(std::uint32_t recordNo) { return sendCallback(recordNo, {}); }

bool TeamStore::loadCallback(std::uint32_t recordNo, CallbackTime& out) {
    const Busy busy(busy_);
    struct Read {
        bool ok = false;
        bool found = false;
        CallbackTime due;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, recordNo] {
            const PgResult r = w->conn.exec(
                "SELECT to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks WHERE record_no = $1",
                {PgParam::text(std::to_string(recordNo))});
            if (!r.ok()) {
                if (connectionLost(w->conn, r)) w->goOffline(w->conn.error());
                return;
            }
            read->ok = true;
            // No row and an unreadable time both count as "no call-back". As ok is set, that
            // answer stands and the local store is not asked.
            read->found = r.rows() == 1 && parseCallbackTime(r.text(0, 0), read->due);
        },
        answerWait_, std::make_shared<Answer>());
    takeState();
    if (finished && read->ok) {
        if (read->found) out = read->due;
        return read->found;
    }
    return callbacks_.load(recordNo, out);
}

std::vector<DueCallback> TeamStore::callbacksDueBy(std::int64_t lastDay) {
    const Busy busy(busy_);
    struct Read {
        bool ok = false;
        std::vector<DueCallback> due;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, lastDay] {
            // Day numbers count from 1970-01-01, and the limit is the start of the day after
            // lastDay, so the last day is included to its final minute. With lastDay 0 the
            // parameter is 1 and the test is due < 1970-01-02.
            const PgResult r = w->conn.exec(
                "SELECT record_no, to_char(due, 'YYYY-MM-DD HH24:MI') FROM callbacks "
                "WHERE due < date '1970-01-01' + $1::integer ORDER BY due, record_no",
                {PgParam::text(std::to_string(lastDay + 1))});
            if (!r.ok()) {
                if (connectionLost(w->conn, r)) w->goOffline(w->conn.error());
                return;
            }
            for (int i = 0; i < r.rows(); ++i) {
                DueCallback c;
                c.recordNo = static_cast<std::uint32_t>(r.number(i, 0));
                if (parseCallbackTime(r.text(i, 1), c.due)) read->due.push_back(c);
            }
            read->ok = true;
        },
        answerWait_, std::make_shared<Answer>());
    takeState();
    if (finished && read->ok) return std::move(read->due);
    return callbacks_.dueBy(lastDay);
}

std::vector<std::uint32_t> TeamStore::takeChangedRecords() {
    std::vector<std::uint32_t> taken;
    // The swap hands the list over and leaves it empty, so each report is given out once. A
    // company can appear twice if two newer versions were reported since the last call.
    taken.swap(changedRecords_);
    return taken;
}

namespace {

// The changes that bring `upload` into the team as `role`: call-backs, categories with their
// filed companies, then every version.
std::vector<TeamChange> uploadChanges(const LocalUpload& upload, const std::string& role) {
    // The order matters: a category is added before companies are filed into it. Call-backs and
    // versions get ids made from their content, so a repeated upload can be recognised; categories
    // get new ids each time, and adding an existing one is answered with "exists".
    std::vector<TeamChange> changes;
    for (const DueCallback& callback : upload.callbacks) {
        TeamChange c;
        c.kind = ChangeKind::callback;
        c.id = callbackUploadId(role, callback);
        c.recordNo = callback.recordNo;
        c.note = callbackTimeText(callback.due);
        changes.push_back(std::move(c));
    }
    for (const CustomerCategory& category : upload.categories.categories) {
        TeamChange add;
        add.id = newChangeId();
        add.kind = ChangeKind::addCategory;
        add.category = category.name;
        changes.push_back(std::move(add));
        if (category.entries.empty()) continue;
        TeamChange file;
        file.id = newChangeId();
        file.kind = ChangeKind::file;
        file.category = category.name;
        file.locators = category.entries;
        changes.push_back(std::move(file));
    }
    for (const auto& [recordNo, v] : upload.versions) {
        TeamChange note;
        note.kind = ChangeKind::note;
        note.id = uploadId(role, recordNo, v.header);
        note.recordNo = recordNo;
        note.status = v.header.status;
        note.note = v.note;
        char at[48];
        // The journal's times are in UTC+8, and the +08 says so to the server, for example
        // "2024-03-05 14:07:09+08".
        std::snprintf(at, sizeof at, "%04d-%02d-%02d %02d:%02d:%02d+08", v.header.year,
                      v.header.month, v.header.day, v.header.hour, v.header.minute,
                      v.header.second);
        note.changedAt = at;
        changes.push_back(std::move(note));
    }
    return changes;
}

}  // namespace

std::shared_ptr<const LocalUpload> TeamStore::readLocalUpload(
    const UserData& local, std::uint32_t recordTotal,
    const std::vector<DueCallback>& callbacks) const {
    auto upload = std::make_shared<LocalUpload>();
    upload->categories = local;
    for (const DueCallback& callback : callbacks)
        if (holdsRecord(callback.recordNo)) upload->callbacks.push_back(callback);
    // Goes through the recordTotal numbers that follow kFirstRecordNo. loadMarketingHistory()
    // returns this same list in place of a newest-first query, so walking it backwards sends the
    // oldest version of a company first.
    for (std::uint32_t i = 0; i < recordTotal; ++i) {
        const std::uint32_t recordNo = kFirstRecordNo + i;
        std::vector<MarketingRecord> versions = marketing_.history(recordNo);
        for (auto v = versions.rbegin(); v != versions.rend(); ++v)
            upload->versions.emplace_back(recordNo, std::move(*v));
    }
    return upload;
}

bool TeamStore::uploadLocalData(const UserData& local, std::uint32_t recordTotal,
                                const std::vector<DueCallback>& callbacks) {
    const Busy busy(busy_);
    // Everything to send, gathered here (the local files are this thread's), sent by the worker.
    struct Upload {
        std::vector<TeamChange> changes;
        bool ok = false;
    };
    auto upload = std::make_shared<Upload>();
    // The role must be current before the changes are made, since it is part of the upload ids.
    takeState();
    upload->changes = uploadChanges(*readLocalUpload(local, recordTotal, callbacks), role_);
    Worker* w = worker_.get();
    runOnWorker(
        [w, upload] {
            for (const TeamChange& c : upload->changes) {
                std::string outcome;
                // Only a lost connection ends the upload. A refusal, such as a category that
                // exists already, is passed over and the rest is still sent. What was sent before
                // a loss stays in the team, and a later upload repeats it under the same ids for
                // versions and call-backs.
                if (sendChange(w->conn, c, outcome, nullptr, nullptr) == SendResult::lost) {
                    w->goOffline(w->conn.error());
                    return;
                }
            }
            upload->ok = true;
            w->publish(fetchCategories, w->categories);
            w->publish(fetchCallbacks, w->callbacks);
        },
        std::chrono::minutes(10), std::make_shared<Answer>());
    // What the worker took from the team comes in now.
    takeAll();
    return upload->ok;
}

void TeamStore::uploadAfterFirstAttempt(std::shared_ptr<const LocalUpload> upload,
                                        std::shared_ptr<std::atomic<bool>> givenUp,
                                        std::function<void()> done) {
    startInBackground();
    Worker* w = worker_.get();
    // The worker connects before it runs any job: this one runs after the first attempt.
    const std::lock_guard<std::mutex> hold(w->m);
    // Put in the list directly, because runOnWorker() turns jobs away while offline and waits for
    // their end. This one has to be accepted before there is a connection, and the caller goes on
    // at once.
    w->jobs.push_back(
        [w, upload = std::move(upload), givenUp = std::move(givenUp), done = std::move(done)] {
            if (w->conn.isOpen() && upload) {
                std::string role;
                {
                    // Read when the job runs, because the role is not known until the worker has
                    // connected.
                    const std::lock_guard<std::mutex> read(w->m);
                    role = w->role;
                }
                bool sent = true;
                for (const TeamChange& c : uploadChanges(*upload, role)) {
                    // Looked at before each change, so giving up takes effect after the statement
                    // in progress. What has been sent by then remains in the team.
                    if (givenUp && *givenUp) {
                        sent = false;
                        break;
                    }
                    std::string outcome;
                    if (sendChange(w->conn, c, outcome, nullptr, nullptr) == SendResult::lost) {
                        w->goOffline(w->conn.error());
                        sent = false;
                        break;
                    }
                }
                if (sent) {
                    w->publish(fetchCategories, w->categories);
                    w->publish(fetchCallbacks, w->callbacks);
                }
            }
            // Runs on the worker's thread after success, failure and giving up alike, so it must
            // not wait for this worker. If the store is destroyed before the job's turn comes, it
            // is not called.
            done();
        });
    w->signal();
}

std::vector<std::uint32_t> TeamStore::findNewestNotesContaining(const std::string& textGbk,
                                                                bool& ok) {
    const Busy busy(busy_);
    struct Read {
        bool ok = false;
        bool lost = false;
        std::vector<std::uint32_t> found;
    };
    auto read = std::make_shared<Read>();
    Worker* w = worker_.get();
    const bool finished = runOnWorker(
        [w, read, textGbk] {
            PgResult failure;
            if (auto found = teamNewestNotesContaining(w->conn, textGbk, &failure)) {
                read->found = std::move(*found);
                read->ok = true;
            } else if (connectionLost(w->conn, failure)) {
                read->lost = true;
                w->goOffline(w->conn.error());
            }
        },
        answerWait_ > kQueryWait ? answerWait_ : kQueryWait, std::make_shared<Answer>());
    takeState();
    if (finished && read->ok) {
        ok = true;
        return read->found;
    }
    // A refusal by the server is told through `ok`, so the caller can tell it from a search that
    // found nothing. After a timeout or a lost connection the local journal answers, and `ok` then
    // reports on that search.
    if (finished && !read->lost) {
        ok = false;  // the server refused the query
        return {};
    }
    // Offline: the local copy.
    std::vector<std::uint32_t> found;
    ok = marketing_.recordsWithNewestNoteContaining(textGbk, found);
    return found;
}

}  // namespace zorvik::team
