// A team server that does not answer: silent (the connection stays up, nothing comes back; a
// relay in front of the server stops forwarding) or behind a colleague's lock (a second
// connection holds the category's row). The caller is never held for the server, the store
// says "离线" within three seconds, and the change waits in the queue and reaches the team
// once when the server answers again.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "crm/china_time.h"
#include "loopback_proxy.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::PgParam;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kNo = 11000001;

class TeamUnanswered : public TeamFixture {
  protected:
    // A store of alice's through `proxy`, as the program makes it (the caller's wait as short
    // as in the window), installed and started.
    team::TeamStore& joinThrough(LoopbackProxy& proxy) {
        const std::string passfile = dir.path() + "/pgpass";
        {
            std::ofstream f(passfile);
            f << "127.0.0.1:*:team:alice:alice-pw\n";
        }
        ::chmod(passfile.c_str(), 0600);
        auto id = readDatabaseIdentity(".");
        EXPECT_TRUE(id.has_value());
        auto store = std::make_unique<team::TeamStore>(
            "host=127.0.0.1 port=" + std::to_string(proxy.port()) +
                " dbname=team user=alice passfile=" + passfile,
            platform::pathUnderCurrent("/user"), *id, userData, marketing, callbacks,
            platform::messages(), platform::fields());
        team::TeamStore* raw = store.get();
        stores.install(std::move(store));
        EXPECT_TRUE(raw->start()) << raw->lastError();
        return *raw;
    }

    long long filed(std::uint32_t recordNo) {
        return count(
            "SELECT count(*) FROM category_entries e JOIN categories c ON c.id = e.category_id "
            "WHERE e.record_no = " +
            std::to_string(recordNo) + " AND c.name = '\\xd6d8d2aabfcdbba7'");  // 重要客户
    }
};

TEST_F(TeamUnanswered, TheCallerIsNotHeldTheStoreGoesOfflineAndTheChangeArrivesOnce) {
    const std::string important = gbk("重要客户");
    struct Case {
        const char* what;
        std::function<void(LoopbackProxy&, team::PgConnection&)> block, unblock;
    };
    const std::vector<Case> cases{
        {"a silent server", [](LoopbackProxy& p, team::PgConnection&) { p.silence(); },
         [](LoopbackProxy& p, team::PgConnection&) { p.speak(); }},
        {"a colleague's lock",
         [&](LoopbackProxy&, team::PgConnection& bob) {
             ASSERT_TRUE(bob.exec("BEGIN").ok());
             ASSERT_TRUE(bob.exec("SELECT 1 FROM categories WHERE name = $1 FOR UPDATE",
                                  {PgParam::bytes(important)})
                             .ok())
                 << bob.error();
         },
         [](LoopbackProxy&, team::PgConnection& bob) { ASSERT_TRUE(bob.exec("ROLLBACK").ok()); }},
    };
    std::uint32_t recordNo = kNo + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackProxy proxy(server->port());
        ASSERT_NE(proxy.port(), 0);
        team::TeamStore& store = joinThrough(proxy);
        ASSERT_TRUE(store.online());
        auto bob = colleague("zorvik_admin");  // the lock is a transaction on the table itself
        c.block(proxy, *bob);

        // The filing and a read come back at once (far from the seconds a server may take).
        const auto pressed = Clock::now();
        ASSERT_EQ(classifyRecord(userData, customers(), locatorOf(recordNo), important,
                                 platform::messages()),
                  0);
        MarketingRecord shown;
        store.loadMarketingRecord(recordNo, shown);
        EXPECT_LT(Clock::now() - pressed, std::chrono::milliseconds(1000));
        ASSERT_NE(userData.findCategory(important), nullptr);
        EXPECT_EQ(userData.findCategory(important)->entries.back().recordNo,
                  recordNo);  // local copy

        // "离线" within three seconds of the press; the change waits in the queue.
        EXPECT_TRUE(pollUntil(
            store, [&] { return !store.online(); },
            std::chrono::milliseconds(3000) -
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed)));
        EXPECT_EQ(platform::recordingFields().text(platform::Field::statusLine),
                  team::offlineText());
        EXPECT_EQ(store.queuedChanges(), 1u);
        EXPECT_EQ(filed(recordNo), 0);

        // Answering again: sent once, the queue gone.
        c.unblock(proxy, *bob);
        EXPECT_TRUE(pollUntil(
            store, [&] { return store.online() && store.queuedChanges() == 0; },
            std::chrono::milliseconds(10000)))
            << store.lastError();
        EXPECT_EQ(filed(recordNo), 1);
        EXPECT_EQ(platform::recordingFields().text(platform::Field::statusLine),
                  team::onlineText());
        stores.install(nullptr);
        ++recordNo;
    }
}

// 营销统计's counter, run on another thread, is held by a silent server (in its connect or in
// its statement); cancel() from the caller's thread ends it at once with nothing, and no
// connection it held is handed on: once the server answers, the next counter counts.
TEST_F(TeamUnanswered, ACounterTheSilentServerHoldsEndsWhenCancelledFromAnotherThread) {
    const std::int64_t today = chinaToday();
    LoopbackProxy proxy(server->port());
    ASSERT_NE(proxy.port(), 0);
    team::TeamStore& store = joinThrough(proxy);
    ASSERT_TRUE(store.online());
    ASSERT_EQ(store.saveMarketingRecord(kNo, gbk("回访"), 1), 0);
    {
        const auto counter = store.marketingCounter();  // its connection is parked after it
        ASSERT_NE(counter, nullptr);
        MarketingStatistics s;
        ASSERT_EQ(counter->count(today, today, s), 0);
    }
    proxy.silence();
    struct Case {
        const char* what;
        std::function<bool(MarketingCounter&)> run;  // true when it ended with nothing
    };
    const std::vector<Case> cases{
        {"a list over the parked connection",
         [&](MarketingCounter& c) { return !c.companiesCalled(today, today, 1, "").has_value(); }},
        {"a count over a new connection",
         [&](MarketingCounter& c) {
             MarketingStatistics s;
             return c.count(today, today, s) == -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<MarketingCounter> counter = store.marketingCounter();
        ASSERT_NE(counter, nullptr);
        std::atomic<bool> ended{false};
        bool empty = false;
        std::thread counting([&] {
            empty = c.run(*counter);
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into its wait
        EXPECT_FALSE(ended);
        counter->cancel();
        counting.join();
        EXPECT_TRUE(empty);
    }
    proxy.speak();  // new connections are answered again
    const auto next = store.marketingCounter();
    ASSERT_NE(next, nullptr);
    MarketingStatistics s;
    ASSERT_EQ(next->count(today, today, s), 0);
    EXPECT_EQ(s.callsOfPerson(0)[1], 1);
    stores.install(nullptr);
}

}  // namespace
}  // namespace zorvik::testing
