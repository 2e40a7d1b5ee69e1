#include "crm/callback_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "crm/china_time.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace zorvik {
namespace {

constexpr int kApplicationId = 0x5A4F5256;  // "ZORV"
constexpr int kFormatVersion = 1;
// How long the open waits for a lock another program holds: not long enough to hold up
// the start (later calls wait kBusyMs, for a moment's contention).
constexpr int kOpenBusyMs = 100;
constexpr int kBusyMs = 2000;

// A prepared statement that finalises itself.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// What opening found in the file.
enum class Verdict {
    sound,        // a call-back store of this format
    fresh,        // a new, empty database that still needs its schema
    damaged,      // not SQLite, damaged pages, or another program's database
    newer,        // a call-back store of a later format: left alone
    unavailable,  // could not be read just now (locked, I/O error): left alone
};

bool isDamageCode(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// Runs a statement that returns one integer; the SQLite result code of the failure, or
// SQLITE_OK with `out` set.
int singleInt(sqlite3* db, const char* sql, int& out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            out = sqlite3_column_int(stmt, 0);
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_CORRUPT;  // a pragma without its row
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

Verdict examine(sqlite3* db, int& failure) {
    int appId = 0, version = 0, tables = 0;
    failure = SQLITE_OK;
    for (const auto& [sql, out] : {std::pair<const char*, int*>{"PRAGMA application_id", &appId},
                                   {"PRAGMA user_version", &version},
                                   {"SELECT count(*) FROM sqlite_schema", &tables}}) {
        const int rc = singleInt(db, sql, *out);
        failure = rc;
        if (rc != SQLITE_OK) return isDamageCode(rc) ? Verdict::damaged : Verdict::unavailable;
    }
    if (appId == 0 && version == 0 && tables == 0) return Verdict::fresh;
    if (appId == kApplicationId && version > kFormatVersion) return Verdict::newer;
    if (appId != kApplicationId || version != kFormatVersion) return Verdict::damaged;
    {
        sqlite3_stmt* check = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(check);
        std::string verdict;
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(check, 0);
            verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(check);
        failure = rc == SQLITE_ROW ? SQLITE_OK : rc;
        if (rc != SQLITE_ROW) return isDamageCode(rc) ? Verdict::damaged : Verdict::unavailable;
        if (verdict != "ok") return Verdict::damaged;
    }
    sqlite3_stmt* columns = nullptr;
    const int rc = sqlite3_prepare_v2(db, "SELECT record_no, due FROM callback LIMIT 0", -1,
                                      &columns, nullptr);
    sqlite3_finalize(columns);
    failure = rc;
    if (rc == SQLITE_OK) return Verdict::sound;
    return (rc & 0xff) == SQLITE_ERROR || isDamageCode(rc) ? Verdict::damaged
                                                           : Verdict::unavailable;
}

bool createSchema(sqlite3* db) {
    return execute(
        db,
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS callback(record_no INTEGER PRIMARY KEY, due TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS callback_due ON callback(due);"
        "PRAGMA application_id = 1515147862;"
        "PRAGMA user_version = 1;"
        "COMMIT;");
}

sqlite3* openFile(const std::string& path) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        errno = db != nullptr && sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : EIO;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kOpenBusyMs);
    return db;
}

// The path as the user's messages show it: "user/callbacks.db-wal".
std::string shownPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return "user" + (slash == std::string::npos ? "/" + path : path.substr(slash));
}

// "无法打开回访时间文件 <file>：<reason>。" (GBK); `reason` in GBK.
std::string openFailureNotice(const std::string& path, const std::string& reason) {
    return platform::toGbk("无法打开回访时间文件 " + shownPath(path) + "：") + reason +
           platform::toGbk("。");
}

// Why the store's file or one of its logs cannot be used as it lies (GBK), or empty when
// each is a regular file or missing. SQLite would block on a FIFO, fail on a folder, create
// the target of a dangling link and write through a link in a log's place.
std::string unusableEntry(const std::string& path, std::string& which) {
    for (const char* tail : {"", "-wal", "-shm", "-journal"}) {
        which = path + tail;
        struct stat st {};
        if (::lstat(which.c_str(), &st) != 0) continue;  // missing: SQLite makes it
        if (S_ISLNK(st.st_mode)) {
            if (::stat(which.c_str(), &st) != 0) return platform::toGbk("链接指向的文件不存在");
            if (*tail != '\0') return platform::systemReason(ELOOP);
        }
        if (S_ISDIR(st.st_mode)) return platform::systemReason(EISDIR);
        if (!S_ISREG(st.st_mode)) return platform::systemReason(EINVAL);
    }
    which.clear();
    return {};
}

// Why a file SQLite could not read now is unusable (GBK).
std::string unavailableReason(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return platform::systemReason(EWOULDBLOCK);
    const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
    if (error != 0) return platform::systemReason(error);
    switch (primary) {
        case SQLITE_FULL:
            return platform::systemReason(ENOSPC);
        case SQLITE_READONLY:
            return platform::systemReason(EROFS);
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return platform::systemReason(EACCES);
        case SQLITE_NOMEM:
            return platform::systemReason(ENOMEM);
        case SQLITE_IOERR:
            return platform::systemReason(EIO);
        default:
            return platform::toGbk("文件无法读取");
    }
}

// Prepares a database handle for use: the log mode and the durability of commits.
bool configure(sqlite3* db) {
    std::string mode;
    {
        Statement s(db, "PRAGMA journal_mode=WAL");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return false;
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        mode = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    return mode == "wal" && execute(db, "PRAGMA synchronous=FULL");
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Renames the damaged database (and its log) aside; the name it now has, or empty.
std::string setAside(const std::string& path) {
    const platform::SystemTime t = platform::utcNow();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, ".damaged-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::string aside = path + stamp;
    for (int n = 2; exists(aside) && n < 1000; ++n) aside = path + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0) return {};
    if (exists(path + "-wal")) ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return aside;
}

CallbackTime timeFromRow(sqlite3_stmt* row, bool& ok) {
    CallbackTime t;
    const unsigned char* text = sqlite3_column_text(row, 1);
    ok = text != nullptr && parseCallbackTime(reinterpret_cast<const char*>(text), t);
    return t;
}

std::vector<DueCallback> collect(sqlite3_stmt* stmt) {
    std::vector<DueCallback> out;
    try {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const sqlite3_int64 no = sqlite3_column_int64(stmt, 0);
            bool ok = false;
            const CallbackTime t = timeFromRow(stmt, ok);
            if (!ok || no <= 0 || no > 0xFFFFFFFFLL) continue;
            out.push_back(DueCallback{static_cast<std::uint32_t>(no), t});
        }
    } catch (const std::bad_alloc&) {
        // What was read so far is returned.
    }
    return out;
}

bool validTime(const CallbackTime& t) {
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59)
        return false;
    int y, m, d;
    civilDateOf(dayNumberOf(t.year, t.month, t.day), y, m, d);
    return y == t.year && m == t.month && d == t.day;
}

}  // namespace

std::string callbackTimeText(const CallbackTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return text;
}

bool parseCallbackTime(const std::string& text, CallbackTime& out) {
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
        return false;
    auto digits = [&](std::size_t at, std::size_t n, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    CallbackTime t;
    if (!digits(0, 4, t.year) || !digits(5, 2, t.month) || !digits(8, 2, t.day) ||
        !digits(11, 2, t.hour) || !digits(14, 2, t.minute) || !validTime(t))
        return false;
    out = t;
    return true;
}

std::int64_t callbackDay(const CallbackTime& t) { return dayNumberOf(t.year, t.month, t.day); }

CallbackStore::~CallbackStore() { close(); }

int CallbackStore::open(const std::string& databaseFolder) {
    close();
    notice_.clear();
    damagedPath_.clear();
    failed_ = true;
    const std::string folder = platform::pathUnder(databaseFolder, "/user");
    ::mkdir(folder.c_str(), 0755);
    const std::string path = platform::pathUnder(databaseFolder, kCallbackStoreTail);
    std::string which;
    if (const std::string reason = unusableEntry(path, which); !reason.empty()) {
        notice_ = openFailureNotice(which, reason);
        return -1;  // left where it is
    }

    sqlite3* db = openFile(path);
    if (db == nullptr) {
        notice_ = openFailureNotice(path, platform::systemReason(errno));
        return -1;
    }
    int failure = SQLITE_OK;
    Verdict verdict = examine(db, failure);
    if (verdict == Verdict::unavailable) {
        notice_ = openFailureNotice(path, unavailableReason(db, failure));
        sqlite3_close(db);
        return -1;  // perhaps locked by another program: nothing is moved or changed
    }
    if (verdict == Verdict::newer) {
        sqlite3_close(db);
        notice_ = platform::toGbk("回访时间文件 " + shownPath(path) +
                                  " 由较新版本的程序写入，本程序不能使用，文件保持原样。");
        return -1;
    }
    if (verdict == Verdict::damaged) {
        sqlite3_close(db);
        const std::string aside = setAside(path);
        if (aside.empty()) {  // the damaged file stays where it is, untouched
            notice_ = openFailureNotice(path, platform::toGbk("文件已损坏，且无法另存"));
            return -1;
        }
        damagedPath_ = aside;
        notice_ = platform::toGbk("回访时间文件已损坏，已另存为 ") + shownPath(aside) +
                  platform::toGbk("，回访时间从空白开始。");
        db = openFile(path);
        if (db == nullptr) {
            notice_ += '\n';
            notice_ += openFailureNotice(path, platform::systemReason(errno));
            return -1;
        }
        verdict = examine(db, failure);
    }
    if ((verdict != Verdict::sound && verdict != Verdict::fresh) || !configure(db) ||
        (verdict == Verdict::fresh && !createSchema(db))) {
        if (!notice_.empty()) notice_ += '\n';
        notice_ += openFailureNotice(path, unavailableReason(db, sqlite3_extended_errcode(db)));
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    db_ = db;
    failed_ = false;
    return 0;
}

void CallbackStore::close() {
    if (db_ != nullptr) {
        // Everything into the file and the log cut to nothing, so no log outlives the run
        // (SQLite removes it as well when this is the last connection).
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool CallbackStore::load(std::uint32_t recordNo, CallbackTime& out) const {
    Statement s(db_, "SELECT record_no, due FROM callback WHERE record_no = ?");
    if (!s.ok()) return false;
    sqlite3_bind_int64(s.get(), 1, recordNo);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    bool ok = false;
    const CallbackTime t = timeFromRow(s.get(), ok);
    if (!ok) return false;
    out = t;
    return true;
}

int CallbackStore::save(std::uint32_t recordNo, const CallbackTime& due) {
    if (!validTime(due)) return -1;
    Statement s(db_,
                "INSERT INTO callback(record_no, due) VALUES(?, ?) "
                "ON CONFLICT(record_no) DO UPDATE SET due = excluded.due");
    if (!s.ok()) return -1;
    const std::string text = callbackTimeText(due);
    sqlite3_bind_int64(s.get(), 1, recordNo);
    sqlite3_bind_text(s.get(), 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_DONE ? 0 : -1;
}

int CallbackStore::clear(std::uint32_t recordNo) {
    Statement s(db_, "DELETE FROM callback WHERE record_no = ?");
    if (!s.ok()) return -1;
    sqlite3_bind_int64(s.get(), 1, recordNo);
    return sqlite3_step(s.get()) == SQLITE_DONE ? 0 : -1;
}

std::vector<DueCallback> CallbackStore::dueBy(std::int64_t lastDay) const {
    // Every stored time of that day sorts below the next day's "YYYY-MM-DD".
    Statement s(db_, "SELECT record_no, due FROM callback WHERE due < ? ORDER BY due, record_no");
    if (!s.ok()) return {};
    const std::string limit = isoDate(lastDay + 1);
    sqlite3_bind_text(s.get(), 1, limit.c_str(), static_cast<int>(limit.size()), SQLITE_TRANSIENT);
    return collect(s.get());
}

std::vector<DueCallback> CallbackStore::all() const {
    Statement s(db_, "SELECT record_no, due FROM callback ORDER BY due, record_no");
    if (!s.ok()) return {};
    return collect(s.get());
}

}  // namespace zorvik
