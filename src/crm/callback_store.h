#pragma once
// Call-backs: for a company of the database, the date and time (UTC+8, the time of the
// marketing journal) at which the user means to call it again. Kept in the SQLite database
// user/callbacks.db in write-ahead-log mode, one row per company keyed by its record number:
//
//   callback(record_no INTEGER PRIMARY KEY, due TEXT NOT NULL)   due: "YYYY-MM-DD HH:MM"
//   index callback_due on (due); PRAGMA application_id 0x5A4F5256, user_version 1
//
// Every change is one SQLite transaction with synchronous=FULL: after a crash or power cut
// the file holds either the old or the new row, never a torn one. A file that is no such
// database (not SQLite, damaged pages, a foreign schema) is renamed aside at open, to
// callbacks.db.damaged-YYYYMMDD-HHMMSS (UTC), and a new empty store takes its place;
// notice() then names the kept file for the user. A store that cannot be used as it lies
// is left untouched and the store stays closed, with notice() naming the file and why: a
// FIFO, folder or dangling link in the place of the file or of its logs (-wal, -shm,
// -journal; a link in a log's place too), a file another program holds locked
// (the open waits 100 ms for it, not longer), or a store written by a later version of the
// program (a user_version above 1). Closing checkpoints the log into the file and cuts it.
//
// Threads: user-interface thread only (each object on one thread). No function throws.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace zorvik {

inline constexpr const char* kCallbackStoreTail = "/user/callbacks.db";

// A call-back time in UTC+8, to the minute.
struct CallbackTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    friend bool operator==(const CallbackTime&, const CallbackTime&) = default;
};

// "YYYY-MM-DD HH:MM"; the stored form, which sorts in time order.
std::string callbackTimeText(const CallbackTime& t);
// Parses the stored form; false for anything else, or a date or time that does not exist.
bool parseCallbackTime(const std::string& text, CallbackTime& out);
// The day number (days since 1970-01-01) of the call-back's date.
std::int64_t callbackDay(const CallbackTime& t);

struct DueCallback {
    std::uint32_t recordNo = 0;
    CallbackTime due;
};

// The call-back store of one database folder: closed until open(), closed again by close()
// or the destructor. The workspace owns the program's; a test makes its own on a scratch
// folder. Two objects open on the same folder are two connections to the same file (SQLite
// keeps them consistent). Not copyable.
class CallbackStore {
  public:
    CallbackStore() = default;
    // close()
    ~CallbackStore();
    CallbackStore(const CallbackStore&) = delete;
    CallbackStore& operator=(const CallbackStore&) = delete;

    // Opens (creating it and the user folder when missing) the store of the database folder
    // `databaseFolder`, closing the one open before. A damaged or foreign file is set aside
    // first (see above). 0 open; -1 when no store can be opened or created (every later call
    // then fails or finds nothing).
    int open(const std::string& databaseFolder);
    // Closes the store (checkpointing the log into the file and truncating it); idempotent.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // True when the last open() found no usable store (what is stored is then not known);
    // false before any open and after a successful one.
    bool failed() const { return failed_; }

    // After open(): what the user is to be told (GBK), or empty when the file was sound.
    // "回访时间文件已损坏，已另存为 %s，回访时间从空白开始。" for a file set aside,
    // "无法打开回访时间文件 %s：<reason>。" for a file that cannot be used as it lies,
    // "回访时间文件 %s 由较新版本的程序写入，本程序不能使用，文件保持原样。" for a later
    // format; paths under the database folder ("user/callbacks.db-wal"). Cleared by the next
    // open.
    std::string notice() const { return notice_; }
    // The path the last open set a damaged file aside to (empty when none).
    std::string damagedPath() const { return damagedPath_; }

    // The company's call-back; false when it has none, or the store is closed.
    bool load(std::uint32_t recordNo, CallbackTime& out) const;
    // Sets or replaces the company's call-back. 0; -1 (store closed, time that does not
    // exist, write failed: the store is then unchanged).
    int save(std::uint32_t recordNo, const CallbackTime& due);
    // Removes the company's call-back (0 also when it had none); -1 store closed or write
    // failed.
    int clear(std::uint32_t recordNo);
    // Every call-back whose date is `lastDay` (a day number) or earlier, oldest first (time,
    // then record number). Rows that do not parse are left out. Empty when the store is
    // closed.
    std::vector<DueCallback> dueBy(std::int64_t lastDay) const;
    // Every call-back, in the same order (tests, tools, joining a team).
    std::vector<DueCallback> all() const;

  private:
    sqlite3* db_ = nullptr;
    std::string notice_;       // GBK
    std::string damagedPath_;  // native path
    bool failed_ = false;      // the last open found no usable store
};

}  // namespace zorvik
