// A child process keeps changing its categories (add, file a company, delete), saving
// marketing records and setting call-backs, and is killed with SIGKILL at random moments.
// After every kill the three stores load; the categories are those of the last reported
// change or of the one in progress; every marketing slot is empty or names a whole entry of
// its own company; each company's newest record and its history are exactly the saves that
// completed, and its call-back the last one set (reported, or in progress).
//
// ZORVIK_CRASH_KILLS sets the number of kills (default 100; the reliability figures use 1000).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crm/callback_store.h"
#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

// True when a temporary file of a user data save lies in user/ (named "<file>.tmp-XXXXXX").
bool temporaryFileInUserFolder() {
    for (const auto& e : std::filesystem::directory_iterator("user"))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

constexpr std::uint32_t kCompanies = 64;  // marketing slots

int killCount() {
    const char* v = std::getenv("ZORVIK_CRASH_KILLS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 100;
}

std::string categoryName(long s) { return "gen " + std::to_string(s); }
RecordLocator locatorFor(long s) {
    const auto no = static_cast<std::uint32_t>(11000001 + s % 997);
    return RecordLocator{no, (no - 11000001u) * 6176u, 0, 1};
}

// Change s of the categories, by s % 3: add "gen s"; file a company into "gen s-1"; delete
// "gen s-5". Every state after a change is distinct from the states around it.
void applyToModel(UserData& d, long s) {
    switch (s % 3) {
        case 1:
            d.categories.push_back(CustomerCategory{categoryName(s), {}});
            break;
        case 2:
            for (CustomerCategory& c : d.categories)
                if (c.name == categoryName(s - 1)) c.entries.push_back(locatorFor(s));
            break;
        default:
            for (auto it = d.categories.begin(); it != d.categories.end(); ++it) {
                if (it->name == categoryName(s - 5)) {
                    d.categories.erase(it);
                    break;
                }
            }
    }
}

// The same change through the category operations (on `db`, never opened: a deletion
// leaves the view alone). False when it failed.
bool applyToStore(DatabaseState& db, UserDataFile& userData, CustomerStore& store, long s) {
    switch (s % 3) {
        case 1:
            return addCategory(userData, store, categoryName(s), platform::messages()) == 0;
        case 2:
            return classifyRecord(userData, store, locatorFor(s), categoryName(s - 1),
                                  platform::messages()) == 0;
        default:
            return userData.findCategory(categoryName(s - 5)) == nullptr ||
                   deleteCategory(db, userData, store, categoryName(s - 5), platform::messages(),
                                  platform::fields()) == 0;
    }
}

std::string imageOf(const UserData& d) {
    const std::vector<unsigned char> bytes = encodeUserData(d);
    return std::string(bytes.begin(), bytes.end());
}

// Marketing save s: company s % 64, a note whose length changes with s.
std::uint32_t companyOf(long s) {
    return kFirstRecordNo + static_cast<std::uint32_t>(s % kCompanies);
}
std::string noteOf(long s) {
    return "gen " + std::to_string(s) + std::string(static_cast<std::size_t>(s % 53), 'x');
}

// Call-back s: company s % 64 (as the marketing save), at a time no other s of that
// company has.
CallbackTime callbackOf(long s) {
    const long k = s / static_cast<long>(kCompanies);
    return CallbackTime{2026, 1 + static_cast<int>(k / (60 * 24 * 28) % 12),
                        1 + static_cast<int>(k / (60 * 24) % 28), static_cast<int>(k / 60 % 24),
                        static_cast<int>(k % 60)};
}

// The child: brings the marketing store level with the categories and the call-backs with
// the marketing store, then runs change s, marketing save s and call-back s for s = next,
// next + 1, ..., reporting each s once all three are done.
[[noreturn]] void changeForever(UserDataFile& userData, MarketingStore& marketingStore,
                                CustomerStore& store, CallbackStore& callbacks, int reportFd,
                                long categoriesDone, long marketingDone, long callbacksDone) {
    DatabaseState db;
    if (marketingStore.open(platform::currentDirectory(), kCompanies) != 0) _exit(2);
    if (callbacks.open(platform::currentDirectory()) != 0) _exit(6);
    if (callbacksDone < marketingDone &&
        callbacks.save(companyOf(marketingDone), callbackOf(marketingDone)) != 0)
        _exit(7);
    for (long s = marketingDone + 1;; ++s) {
        if (s > categoriesDone && !applyToStore(db, userData, store, s)) _exit(3);
        if (marketingStore.save(companyOf(s), noteOf(s), static_cast<int>(s % 9)) != 0) _exit(4);
        if (callbacks.save(companyOf(s), callbackOf(s)) != 0) _exit(8);
        if (::write(reportFd, &s, sizeof s) != sizeof s) _exit(5);
    }
}

// Each company's call-back is the last of call-backs 1..done that was its.
void expectCallbacks(const CallbackStore& callbacks, long done, const std::string& where) {
    for (std::uint32_t i = 0; i < kCompanies; ++i) {
        const std::uint32_t no = kFirstRecordNo + i;
        long last = 0;
        for (long s = done; s >= 1 && last == 0; --s)
            if (companyOf(s) == no) last = s;
        CallbackTime t;
        const bool has = callbacks.load(no, t);
        ASSERT_EQ(has, last != 0) << where << ": company " << no;
        if (has) EXPECT_EQ(t, callbackOf(last)) << where << ": company " << no << ", s " << last;
    }
}

struct Slot {
    std::int32_t offset, length;
};

// Every slot is (-1, 0), (0, 0), or names an entry that lies wholly in the journal and
// whose header repeats the slot and the company. Checked on the raw files.
void expectEverySlotSound(const std::string& where) {
    const std::string index = testing::readPlainFile("user/10200.mif");
    std::string journal = testing::readPlainFile("user/10200.mmf");
    scrambleBuffer(journal.data(), static_cast<int>(journal.size()));
    ASSERT_EQ(index.size(), kCompanies * 8) << where;
    for (std::uint32_t i = 0; i < kCompanies; ++i) {
        Slot slot;
        std::memcpy(&slot, index.data() + 8 * i, sizeof slot);
        if ((slot.offset == -1 || slot.offset == 0) && slot.length == 0) continue;
        ASSERT_GE(slot.offset, 0) << where << ": slot " << i;
        ASSERT_GE(slot.length, kMarketingHeaderSize) << where << ": slot " << i;
        ASSERT_LE(static_cast<std::size_t>(slot.offset) + static_cast<std::size_t>(slot.length),
                  journal.size())
            << where << ": slot " << i << " points past the journal (a torn or missing entry)";
        MarketingEntryHeader h;
        std::memcpy(&h, journal.data() + slot.offset, sizeof h);
        EXPECT_EQ(h.recordNo, kFirstRecordNo + i) << where << ": slot " << i;
        EXPECT_EQ(h.entryOffset, slot.offset) << where << ": slot " << i;
        EXPECT_EQ(h.entryLength, slot.length) << where << ": slot " << i;
    }
}

// What the marketing saves 1..done left: each company's notes, newest first.
struct MarketingModel {
    long done = 0;
    std::vector<std::vector<std::string>> notes = std::vector<std::vector<std::string>>(kCompanies);
    void advanceTo(long s) {
        for (; done < s; ++done) {
            auto& list = notes[companyOf(done + 1) - kFirstRecordNo];
            list.insert(list.begin(), noteOf(done + 1));
        }
    }
};

// The newest notes and the histories match the model.
void expectMarketingSaves(MarketingStore& marketingStore, const MarketingModel& model,
                          const std::string& where) {
    for (std::uint32_t i = 0; i < kCompanies; ++i) {
        const std::uint32_t no = kFirstRecordNo + i;
        const std::vector<std::string>& expected = model.notes[i];
        MarketingRecord r;
        const bool has = marketingStore.load(no, r);
        ASSERT_EQ(has, !expected.empty()) << where << ": company " << no;
        if (has) {
            EXPECT_EQ(r.note, expected.front()) << where << ": company " << no;
        }
        std::vector<std::string> history;
        for (const MarketingRecord& v : marketingStore.history(no)) history.push_back(v.note);
        EXPECT_EQ(history, expected) << where << ": company " << no;
    }
}

TEST(StoresCrashLoop, KilledSaverLeavesBothStoresAtTheLastOrTheChangeInProgress) {
    DatabaseState db;
    testing::ScopedTempDir dir;
    std::filesystem::create_directories("user");
    platform::clearFaults();
    UserDataFile userData;
    MarketingStore marketingStore;  // opened by each child, then here to check it
    ErrorSlot errors;
    CallbackStore callbacks;
    CustomerStoreSlot stores{userData, marketingStore, callbacks};
    platform::recordingMessages().clear();
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);

    // Three changes here, to learn how long one change with its marketing save takes.
    ASSERT_EQ(marketingStore.open(platform::currentDirectory(), kCompanies), 0);
    ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0);
    long iterationMicros = 0;
    for (long s = 1; s <= 3; ++s) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(applyToStore(db, userData, stores.current(), s));
        ASSERT_EQ(marketingStore.save(companyOf(s), noteOf(s), static_cast<int>(s % 9)), 0);
        ASSERT_EQ(callbacks.save(companyOf(s), callbackOf(s)), 0);
        iterationMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - t0)
                              .count();
    }
    marketingStore.close();
    callbacks.close();
    iterationMicros = std::max<long>(iterationMicros, 100);
    long categoriesDone = 3, marketingDone = 3, callbacksDone = 3;
    UserData categories = defaultUserData();  // the model at categoriesDone
    for (long k = 1; k <= categoriesDone; ++k) applyToModel(categories, k);
    MarketingModel marketing;
    marketing.advanceTo(marketingDone);

    std::mt19937 rng(20261218);
    const int kills = killCount();
    int categoryUnreported = 0, marketingUnreported = 0, tornAppends = 0, insideCategorySave = 0,
        callbackUnreported = 0;
    std::size_t landed = testing::readPlainFile("user/10200.mmf").size(), orphansBefore = 0;
    for (int kill = 0; kill < kills; ++kill) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            changeForever(userData, marketingStore, stores.current(), callbacks, pipeFds[1],
                          categoriesDone, marketingDone, callbacksDone);
        }
        ::close(pipeFds[1]);
        long reported = marketingDone, s = 0;
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (::poll(&ready, 1, 10000) == 1 && ::read(pipeFds[0], &s, sizeof s) == sizeof s)
            reported = s;
        std::this_thread::sleep_for(
            std::chrono::microseconds(rng() % static_cast<unsigned long>(2 * iterationMicros)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        while (::read(pipeFds[0], &s, sizeof s) == sizeof s) reported = s;
        ::close(pipeFds[0]);
        ASSERT_GT(reported, marketingDone)
            << "kill " << kill << ": the child never completed a change";
        const std::string where =
            "kill " + std::to_string(kill) + ", last reported " + std::to_string(reported);

        // Evidence that the kill came inside a category save: a temporary file left, or
        // the backup replaced and the main file not yet.
        if (temporaryFileInUserFolder() ||
            testing::readPlainFile("user/user.dat") != testing::readPlainFile("user/user.dat.bak"))
            ++insideCategorySave;

        // The categories: the last reported change, or the one in progress.
        userData = UserDataFile();
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0)
            << where;
        const std::string loaded = imageOf(userData.data());
        for (; categoriesDone < reported; ++categoriesDone)
            applyToModel(categories, categoriesDone + 1);
        UserData inProgress = categories;
        applyToModel(inProgress, reported + 1);
        if (loaded == imageOf(inProgress)) {
            categories = std::move(inProgress);
            categoriesDone = reported + 1;
            ++categoryUnreported;
        } else {
            ASSERT_EQ(loaded, imageOf(categories)) << where << ": the categories are neither state";
        }

        // The marketing store: sound slots; the save in progress only after its change.
        expectEverySlotSound(where);
        ASSERT_EQ(marketingStore.open(platform::currentDirectory(), kCompanies), 0) << where;
        MarketingRecord r;
        marketingDone = reported;
        if (marketingStore.load(companyOf(reported + 1), r) && r.note == noteOf(reported + 1)) {
            ASSERT_EQ(categoriesDone, reported + 1)
                << where << ": a marketing save landed before its change";
            marketingDone = reported + 1;
            ++marketingUnreported;
        }
        for (long k = marketing.done + 1; k <= marketingDone; ++k)
            landed += kMarketingHeaderSize + noteOf(k).size();
        marketing.advanceTo(marketingDone);
        expectMarketingSaves(marketingStore, marketing, where);
        marketingStore.close();

        // The call-backs: every reported one, and the one in progress only after its note.
        ASSERT_EQ(callbacks.open(platform::currentDirectory()), 0)
            << where << ": " << platform::fromGbk(callbacks.notice());
        callbacksDone = reported;
        CallbackTime t;
        if (marketingDone == reported + 1 && callbacks.load(companyOf(reported + 1), t) &&
            t == callbackOf(reported + 1)) {
            callbacksDone = reported + 1;
            ++callbackUnreported;
        }
        expectCallbacks(callbacks, callbacksDone, where);
        callbacks.close();
        if (::testing::Test::HasFailure()) return;

        // Journal bytes no slot will ever name: an append cut short, or one whose slot was
        // not yet written when the kill came.
        const std::size_t orphans = testing::readPlainFile("user/10200.mmf").size() - landed;
        if (orphans > orphansBefore) ++tornAppends;
        orphansBefore = orphans;
    }
    EXPECT_GT(insideCategorySave + categoryUnreported + marketingUnreported + tornAppends +
                  callbackUnreported,
              0)
        << "no kill ever landed inside a save";
    std::printf(
        "%d kills (one change takes about %ld us): %d inside a category save, %d after a category "
        "save that landed unreported, %d after a marketing save that landed unreported, %d after a "
        "partial or unreferenced journal append, %d after a call-back that landed unreported; %ld "
        "changes in all\n",
        kills, iterationMicros, insideCategorySave, categoryUnreported, marketingUnreported,
        tornAppends, callbackUnreported, marketingDone);
}

}  // namespace
}  // namespace zorvik
