// Call-backs: the SQLite store under user/ (round trip, write-ahead log, a save that is on
// disk when it returns, damaged files set aside), the due list across midnight in UTC+8,
// a cleared date, many companies due shown as a category, and the save of the record
// dialog that sets or clears the call-back with the marketing record.
#include "crm/callback_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "crm/callback_commands.h"
#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "crm_fixture.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace zorvik::testing {
namespace {

using platform::SystemTime;

CallbackTime at(int y, int mo, int d, int h, int mi) { return CallbackTime{y, mo, d, h, mi}; }

void setUtc(SystemTime t) {
    platform::setClockOverride([t] { return t; });
}

class Callbacks : public CrmFixture {
  protected:
    void SetUp() override {
        CrmFixture::SetUp();
        setUtc(SystemTime{2026, 12, 18, 2, 0, 0, 0});  // 10:00 in UTC+8
        ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
        ASSERT_TRUE(callbacks.notice().empty());
    }
    void TearDown() override {
        callbacks.close();
        platform::setClockOverride({});
        CrmFixture::TearDown();
    }
    std::string storePath() const { return dir.path() + "/user/callbacks.db"; }
    std::vector<std::uint32_t> dueNumbers() {
        std::vector<std::uint32_t> out;
        for (const DueCallback& c : dueCallbacksToday(db, customers())) out.push_back(c.recordNo);
        return out;
    }
};

TEST_F(Callbacks, RoundTripKeepsTheTimeAcrossAReopenInWalMode) {
    ASSERT_EQ(callbacks.save(kFirstNo + 3, at(2026, 12, 20, 9, 30)), 0);
    ASSERT_EQ(callbacks.save(kFirstNo + 3, at(2026, 12, 21, 14, 5)), 0);  // a change replaces
    callbacks.close();
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    CallbackTime t;
    ASSERT_TRUE(callbacks.load(kFirstNo + 3, t));
    EXPECT_EQ(t, at(2026, 12, 21, 14, 5));
    EXPECT_FALSE(callbacks.load(kFirstNo + 4, t));
    EXPECT_EQ(callbacks.all().size(), 1u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(storePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT record_no, due FROM callback", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(s, 0), kFirstNo + 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "2026-12-21 14:05");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(Callbacks, TimesThatDoNotExistAreRefused) {
    for (const CallbackTime& t :
         {at(2026, 2, 29, 9, 0), at(2026, 13, 1, 9, 0), at(2026, 4, 31, 9, 0),
          at(2026, 4, 1, 24, 0), at(2026, 4, 1, 9, 60), at(0, 1, 1, 0, 0)})
        EXPECT_EQ(callbacks.save(kFirstNo, t), -1) << callbackTimeText(t);
    EXPECT_TRUE(callbacks.all().empty());
    EXPECT_EQ(callbacks.save(kFirstNo, at(2028, 2, 29, 9, 0)), 0);  // a leap day exists
    CallbackTime parsed;
    EXPECT_FALSE(parseCallbackTime("2026-02-29 09:00", parsed));
    EXPECT_FALSE(parseCallbackTime("2026-1-01 09:00", parsed));
    EXPECT_TRUE(parseCallbackTime("2026-12-31 23:59", parsed));
    EXPECT_EQ(parsed, at(2026, 12, 31, 23, 59));
}

// The clock is universal time; dates are UTC+8, so a UTC+8 day begins at 16:00 UTC.
TEST_F(Callbacks, DueListFollowsTheDayInUtcPlus8AcrossMidnight) {
    struct Case {
        const char* what;
        SystemTime utcNow;
        CallbackTime due;
        bool expectDue;
    };
    const Case cases[] = {
        {"23:59 the evening before", {2026, 12, 18, 15, 59, 59, 0}, at(2026, 12, 19, 0, 0), false},
        {"00:00, any hour of today", {2026, 12, 18, 16, 0, 0, 0}, at(2026, 12, 19, 23, 59), true},
        {"UTC still the day before", {2026, 12, 18, 20, 0, 0, 0}, at(2026, 12, 19, 9, 0), true},
        {"overdue across the new year",
         {2026, 12, 31, 16, 30, 0, 0},
         at(2026, 12, 31, 23, 0),
         true},
        {"tomorrow in the new year", {2026, 12, 31, 15, 0, 0, 0}, at(2027, 1, 1, 8, 0), false},
        {"leap day begins", {2028, 2, 28, 16, 0, 0, 0}, at(2028, 2, 29, 7, 0), true},
        {"long overdue", {2026, 12, 18, 2, 0, 0, 0}, at(2025, 1, 1, 0, 0), true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(callbacks.save(kFirstNo + 7, c.due), 0);
        setUtc(c.utcNow);
        EXPECT_EQ(dueNumbers() == std::vector<std::uint32_t>{kFirstNo + 7}, c.expectDue) << c.what;
    }
}

TEST_F(Callbacks, ChinaTimeCarriesIntoDayMonthAndYear) {
    const SystemTime t = chinaTimeOf(SystemTime{2026, 12, 31, 20, 30, 0, 0});
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute}),
              std::vector<int>({2027, 1, 1, 4, 30}));
    for (std::int64_t day : {-1000000LL, -1LL, 0LL, 59LL, 20805LL, 3000000LL}) {
        int y, m, d;
        civilDateOf(day, y, m, d);
        EXPECT_EQ(dayNumberOf(y, m, d), day);
    }
    EXPECT_EQ(isoDate(dayNumberOf(2026, 12, 18)), "2026-12-18");
}

TEST_F(Callbacks, AClearedDateLeavesTheDueList) {
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 17, 9, 0)), 0);
    ASSERT_EQ(callbacks.save(kFirstNo + 2, at(2026, 12, 18, 9, 0)), 0);
    ASSERT_EQ(dueNumbers(), (std::vector<std::uint32_t>{kFirstNo + 1, kFirstNo + 2}));
    ASSERT_EQ(callbacks.clear(kFirstNo + 1), 0);
    EXPECT_EQ(dueNumbers(), std::vector<std::uint32_t>{kFirstNo + 2});
    EXPECT_EQ(callbacks.clear(kFirstNo + 1), 0);  // clearing what is not there is no failure
    CallbackTime t;
    EXPECT_FALSE(callbacks.load(kFirstNo + 1, t));

    // The dialog's save clears it when the box is not ticked.
    EXPECT_EQ(saveMarketingAndCallback(customers(), kFirstNo + 2, gbk("打过了"), 1, false,
                                       CallbackTime{}),
              MarketingSaveOutcome::saved);
    EXPECT_TRUE(dueNumbers().empty());
    EXPECT_FALSE(callbacks.load(kFirstNo + 2, t));
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kFirstNo + 2, r));
    EXPECT_EQ(r.note, gbk("打过了"));
}

TEST_F(Callbacks, TheDialogSaveSetsTheCallbackOnlyWithTheMarketingRecord) {
    // Set with the record.
    EXPECT_EQ(saveMarketingAndCallback(customers(), kFirstNo + 5, gbk("下周再打"), 6, true,
                                       at(2026, 12, 25, 10, 0)),
              MarketingSaveOutcome::saved);
    CallbackTime t;
    ASSERT_TRUE(callbacks.load(kFirstNo + 5, t));
    EXPECT_EQ(t, at(2026, 12, 25, 10, 0));
    // A record that cannot be saved stores no call-back either.
    EXPECT_EQ(saveMarketingAndCallback(customers(), kFirstNo + kRecords, gbk("x"), 1, true,
                                       at(2026, 12, 25, 10, 0)),
              MarketingSaveOutcome::failed);
    EXPECT_FALSE(callbacks.load(kFirstNo + kRecords, t));
    // With the store closed, a save that leaves the call-back as it is still succeeds; one
    // that changes it reports that the call-back was not stored.
    callbacks.close();
    EXPECT_EQ(
        saveMarketingAndCallback(customers(), kFirstNo + 6, gbk("a"), 1, false, CallbackTime{}),
        MarketingSaveOutcome::saved);
    EXPECT_EQ(saveMarketingAndCallback(customers(), kFirstNo + 6, gbk("b"), 1, true,
                                       at(2026, 12, 25, 10, 0)),
              MarketingSaveOutcome::callbackFailed);
    MarketingRecord r;
    ASSERT_TRUE(marketing.load(kFirstNo + 6, r));
    EXPECT_EQ(r.note, "b");
    EXPECT_EQ(marketingSaveMessage(MarketingSaveOutcome::callbackFailed), gbk("回访时间保存失败!"));
}

TEST_F(Callbacks, ManyCompaniesDueAreShownOldestFirstAndPaged) {
    // Every company of the database gets a call-back; those dated today or earlier are due.
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < kRecords; ++i) numbers.push_back(kFirstNo + i);
    std::mt19937 random(7);
    std::shuffle(numbers.begin(), numbers.end(), random);
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // Days from 60 days ago to 20 days ahead, several companies sharing a minute.
        const std::int64_t day = dayNumberOf(2026, 12, 18) - 60 + static_cast<std::int64_t>(i % 81);
        CallbackTime t;
        civilDateOf(day, t.year, t.month, t.day);
        t.hour = static_cast<int>(i % 3) * 8;
        t.minute = 0;
        ASSERT_EQ(callbacks.save(numbers[i], t), 0);
        if (day <= dayNumberOf(2026, 12, 18))
            expected.emplace_back(callbackTimeText(t), numbers[i]);
    }
    ASSERT_EQ(callbacks.save(kFirstNo + kRecords + 5, at(2026, 1, 1, 0, 0)),
              0);  // not in this database
    std::sort(expected.begin(), expected.end());
    std::vector<std::uint32_t> expectedNumbers;
    for (const auto& e : expected) expectedNumbers.push_back(e.second);
    ASSERT_GT(expectedNumbers.size(), 60u);

    EXPECT_EQ(dueNumbers(), expectedNumbers);
    const CommandResult shown = showDueCallbacks(db, customers(), currentCategory);
    ASSERT_EQ(shown.code, 0);
    EXPECT_EQ(currentSetNumbers(), expectedNumbers);
    EXPECT_EQ(db.viewMode(), kViewCustomerCategory);
    EXPECT_EQ(db.pageCount(), static_cast<int>((expectedNumbers.size() + 29) / 30));
    EXPECT_EQ(shown.fieldText(platform::Field::resultCount),
              " " + std::to_string(expectedNumbers.size()) + " ");
    EXPECT_EQ(shown.fieldText(platform::Field::condition), gbk("今天及以前待回访的公司"));
    EXPECT_EQ(shown.firstResultPageShows(), 1);
    // Page 1 comes first, then the two fields; the command itself shows nothing.
    ASSERT_EQ(shown.steps().size(), 3u);
    EXPECT_EQ(shown.steps()[0].kind, CommandResult::Kind::firstResultPage);
    EXPECT_EQ(fields().firstPageShows(), 0);
    EXPECT_TRUE(fields().text(platform::Field::condition).empty());
    EXPECT_EQ(dueTodayStatusText(static_cast<int>(expectedNumbers.size())),
              gbk("今天有 ") + std::to_string(expectedNumbers.size()) + gbk(" 家公司待回访。"));
    EXPECT_EQ(dueTodayStatusText(0), "");
    EXPECT_EQ(dueEntryCaption(3), gbk("待回访(&V) (3)"));

    // Paging reaches the last due company; filing works on the list as on a category.
    db.goLastPage();
    EXPECT_EQ(db.currentPageRecords()[(expectedNumbers.size() - 1) % 30].recordNo,
              expectedNumbers.back());
    db.setCurrentRecordIndex(0);
    db.goFirstPage();
    ASSERT_EQ(classifyRecord(userData, customers(), *db.locatorAt(0), gbk("重要客户"),
                             platform::messages()),
              0);
    EXPECT_EQ(numbersOf(userData.findCategory(gbk("重要客户"))),
              std::vector<std::uint32_t>{expectedNumbers.front()});
    // The list is no category: removal finds nothing to remove from.
    EXPECT_EQ(currentCategory.name(), "");
}

TEST_F(Callbacks, ASaveIsOnDiskWhenItReturns) {
    callbacks.close();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (callbacks.open(platform::currentDirectory()) != 0) _exit(2);
        if (callbacks.save(kFirstNo + 9, at(2026, 12, 19, 8, 15)) != 0) _exit(3);
        _exit(0);  // no close, no checkpoint: the row lives in the log alone
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    EXPECT_TRUE(callbacks.notice().empty());
    CallbackTime t;
    ASSERT_TRUE(callbacks.load(kFirstNo + 9, t));
    EXPECT_EQ(t, at(2026, 12, 19, 8, 15));
}

// A store another program holds locked is not damaged: it is left where it is.
TEST_F(Callbacks, ALockedFileIsLeftAlone) {
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 1, 9, 0)), 0);
    callbacks.close();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                           "UPDATE callback SET due = due;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(callbacks.open(platform::currentDirectory()),
              -1);  // after the short busy time-out of the open
    EXPECT_EQ(callbacks.notice(),
              gbk("无法打开回访时间文件 user/callbacks.db：文件已被另一个程序锁定。"));
    EXPECT_TRUE(callbacks.failed());
    EXPECT_FALSE(dueCallbacksKnown(customers()));
    EXPECT_TRUE(callbacks.damagedPath().empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/user"))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
    CallbackTime t;
    EXPECT_FALSE(callbacks.load(kFirstNo + 1, t));  // closed: finds nothing, saves fail
    EXPECT_EQ(callbacks.save(kFirstNo + 2, at(2026, 12, 1, 9, 0)), -1);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    ASSERT_TRUE(callbacks.load(kFirstNo + 1, t));
    EXPECT_EQ(t, at(2026, 12, 1, 9, 0));
}

// A store that cannot be used as it lies is left exactly so, and the user is told which file
// and why; what is due is then not known (the entry shows "(?)"), rather than none.
TEST_F(Callbacks, AStoreThatCannotBeUsedIsNamedAndLeftAlone) {
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 1, 9, 0)), 0);
    callbacks.close();
    const std::string sound = readPlainFile(storePath());
    struct Row {
        std::string tail;  // the entry made unusable
        std::string kind;  // fifo, folder, dangling, link
        const char* reason;
    };
    std::vector<Row> rows;
    for (const char* tail : {"", "-wal", "-shm", "-journal"}) {
        rows.push_back({tail, "fifo", "目标不是普通文件"});
        rows.push_back({tail, "folder", "目标是一个文件夹"});
        rows.push_back({tail, "dangling", "链接指向的文件不存在"});
        if (*tail != '\0') rows.push_back({tail, "link", "目标是符号链接"});
    }
    for (const Row& r : rows) {
        const std::string entry = storePath() + r.tail;
        std::filesystem::remove(entry);
        if (r.tail.empty()) writePlainFile(dir.path() + "/aside.db", sound);
        if (r.kind == "fifo") {
            ASSERT_EQ(::mkfifo(entry.c_str(), 0644), 0);
        } else if (r.kind == "folder") {
            std::filesystem::create_directory(entry);
        } else if (r.kind == "dangling") {
            std::filesystem::create_symlink(dir.path() + "/nowhere", entry);
        } else {
            writePlainFile(dir.path() + "/elsewhere", "");
            std::filesystem::create_symlink(dir.path() + "/elsewhere", entry);
        }
        const std::string what = "user/callbacks.db" + r.tail + " as " + r.kind;
        EXPECT_EQ(callbacks.open(platform::currentDirectory()), -1) << what;
        EXPECT_EQ(callbacks.notice(), gbk("无法打开回访时间文件 user/callbacks.db") + r.tail +
                                          gbk("：") + gbk(r.reason) + gbk("。"))
            << what;
        EXPECT_FALSE(callbacks.isOpen()) << what;
        EXPECT_FALSE(dueCallbacksKnown(customers())) << what;
        EXPECT_TRUE(callbacks.damagedPath().empty()) << what;
        EXPECT_EQ(std::filesystem::symlink_status(entry).type(),
                  r.kind == "fifo"     ? std::filesystem::file_type::fifo
                  : r.kind == "folder" ? std::filesystem::file_type::directory
                                       : std::filesystem::file_type::symlink)
            << what;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere")) << what;
        EXPECT_EQ(readPlainFile(dir.path() + "/elsewhere"), "") << what;
        std::filesystem::remove(entry);
        if (r.tail.empty()) std::filesystem::rename(dir.path() + "/aside.db", storePath());
        EXPECT_EQ(readPlainFile(storePath()), sound) << what;
    }
    // Put right, the store opens with what it held, and the count is known again.
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    EXPECT_TRUE(callbacks.notice().empty());
    EXPECT_TRUE(dueCallbacksKnown(customers()));
    CallbackTime t;
    EXPECT_TRUE(callbacks.load(kFirstNo + 1, t));
}

// Each store is its own: the stores of two folders keep their own rows, notice and state,
// and a store that goes closes its file as close() does, leaving the other open.
TEST_F(Callbacks, EachStoreKeepsItsOwnFolderAndClosesWhenItGoes) {
    const std::string second = dir.path() + "/second";
    writePlainFile(second + "/user/callbacks.db", std::string(5000, 'x'));
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 1, 9, 0)), 0);
    const std::string secondLog = second + "/user/callbacks.db-wal";
    {
        CallbackStore other;
        ASSERT_EQ(other.open(second), 0);
        EXPECT_EQ(other.damagedPath().rfind(second + "/user/callbacks.db.damaged-", 0), 0u);
        EXPECT_FALSE(other.notice().empty());
        EXPECT_TRUE(callbacks.notice().empty());
        EXPECT_TRUE(callbacks.damagedPath().empty());
        EXPECT_TRUE(other.all().empty());
        ASSERT_EQ(other.save(kFirstNo + 2, at(2026, 12, 2, 9, 0)), 0);
        ASSERT_GT(std::filesystem::file_size(secondLog), 0u);
        const std::vector<DueCallback> mine = callbacks.all();
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].recordNo, kFirstNo + 1);
    }
    EXPECT_TRUE(!std::filesystem::exists(secondLog) || std::filesystem::file_size(secondLog) == 0);
    ASSERT_TRUE(callbacks.isOpen());
    EXPECT_EQ(callbacks.save(kFirstNo + 3, at(2026, 12, 3, 9, 0)), 0);
    CallbackStore reopened;
    ASSERT_EQ(reopened.open(second), 0);
    EXPECT_TRUE(reopened.notice().empty());
    const std::vector<DueCallback> theirs = reopened.all();
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].recordNo, kFirstNo + 2);
}

TEST_F(Callbacks, TheEntryShowsAnUnknownCountAsAQuestionMark) {
    EXPECT_EQ(dueEntryCaption(-1), gbk("待回访(&V) (?)"));
    EXPECT_EQ(dueEntryCaption(0), gbk("待回访(&V) (0)"));
    EXPECT_EQ(dueTodayStatusText(-1), "");
}

// A store of a later format (a higher user_version) is neither set aside nor changed.
TEST_F(Callbacks, AStoreOfALaterVersionIsLeftUntouched) {
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 1, 9, 0)), 0);
    callbacks.close();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA user_version = 2; ALTER TABLE callback ADD note TEXT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const std::string later = readPlainFile(storePath());
    EXPECT_EQ(callbacks.open(platform::currentDirectory()), -1);
    EXPECT_EQ(
        callbacks.notice(),
        gbk("回访时间文件 user/callbacks.db 由较新版本的程序写入，本程序不能使用，文件保持原样。"));
    EXPECT_FALSE(dueCallbacksKnown(customers()));
    EXPECT_TRUE(callbacks.damagedPath().empty());
    EXPECT_EQ(readPlainFile(storePath()), later);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/user"))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
}

// Closing puts the log into the file and cuts it, also while another reader keeps the
// database open (when SQLite itself leaves the log in place).
TEST_F(Callbacks, CloseLeavesNoLog) {
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(storePath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM callback", nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (std::uint32_t i = 0; i < 50; ++i)
        ASSERT_EQ(callbacks.save(kFirstNo + i, at(2026, 12, 1, 9, 0)), 0);
    ASSERT_GT(std::filesystem::file_size(storePath() + "-wal"), 0u);
    callbacks.close();
    EXPECT_TRUE(!std::filesystem::exists(storePath() + "-wal") ||
                std::filesystem::file_size(storePath() + "-wal") == 0);
    sqlite3_close(reader);
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    CallbackTime t;
    EXPECT_TRUE(callbacks.load(kFirstNo + 49, t));
}

// Ways a call-back file can be unusable; each is set aside whole and a fresh store starts.
TEST_F(Callbacks, ADamagedFileIsKeptAsideAndNamed) {
    ASSERT_EQ(callbacks.save(kFirstNo + 1, at(2026, 12, 1, 9, 0)), 0);
    callbacks.close();
    const std::string sound = readPlainFile(storePath());
    ASSERT_GT(sound.size(), 4096u);

    auto foreignDatabase = [&] {
        std::filesystem::remove(storePath());
        sqlite3* db = nullptr;
        sqlite3_open(storePath().c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes(x TEXT); INSERT INTO notes VALUES('theirs');", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"not a database", [&] { writePlainFile(storePath(), std::string(5000, 'x')); }},
        {"cut in the middle",
         [&] { writePlainFile(storePath(), sound.substr(0, sound.size() / 2 + 100)); }},
        {"pages overwritten",
         [&] {
             std::string bytes = sound;
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
             writePlainFile(storePath(), bytes);
         }},
        {"another program's database", foreignDatabase},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUtc(SystemTime{2026, 12, 18, 3, 4, 5 + n++, 0});
        std::filesystem::remove(storePath() + "-wal");
        std::filesystem::remove(storePath() + "-shm");
        c.damage();
        const std::string damaged = readPlainFile(storePath());
        ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
        const std::string aside = callbacks.damagedPath();
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(readPlainFile(aside), damaged);  // kept as it was
        const std::string name = aside.substr(aside.rfind('/') + 1);
        EXPECT_EQ(name.rfind("callbacks.db.damaged-20261218-0304", 0), 0u) << name;
        EXPECT_EQ(callbacks.notice(), gbk("回访时间文件已损坏，已另存为 ") + "user/" + name +
                                          gbk("，回访时间从空白开始。"));
        // A fresh, working store took its place.
        EXPECT_TRUE(callbacks.all().empty());
        EXPECT_EQ(callbacks.save(kFirstNo + 2, at(2026, 12, 2, 9, 0)), 0);
        callbacks.close();
        ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
        EXPECT_TRUE(callbacks.notice().empty());
        EXPECT_EQ(callbacks.all().size(), 1u);
        callbacks.close();
    }
}

}  // namespace
}  // namespace zorvik::testing
