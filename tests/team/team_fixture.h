#pragma once
// A private server with a team database on the fixture company database of the working
// directory, and the user data loaded, for the team store's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "postgres_server.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"
#include "team/database_identity.h"
#include "team/pg_connection.h"
#include "team/team_join.h"
#include "team/team_store.h"

namespace zorvik::testing {

inline constexpr int kTeamRecords = 600;
inline constexpr std::chrono::milliseconds kPatientWait{10000};

class TeamFixture : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        writeNumberedDatabase(kTeamRecords, 1);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        server = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server->started());
        ASSERT_TRUE(prepareTeamDatabase(*server, "."));
        platform::recordingMessages().clear();
        platform::recordingFields().clear();
    }
    void TearDown() override {
        stores.install(nullptr);  // back to the local store
        marketing.close();
        server.reset();
    }

    // A team store for `role`, installed as the program's store, started.
    team::TeamStore& joinAs(const std::string& role) {
        auto id = readDatabaseIdentity(".");
        EXPECT_TRUE(id.has_value());
        auto store = std::make_unique<team::TeamStore>(
            server->socketConninfo(role), platform::pathUnderCurrent("/user"), *id, userData,
            marketing, callbacks, platform::messages(), platform::fields());
        team::TeamStore* raw = store.get();
        // The tests read the server's answer to every call; a loaded machine must not turn
        // one into a queued change.
        raw->setAnswerWait(kPatientWait);
        stores.install(std::move(store));
        raw->start();
        return *raw;
    }

    // A connection of a colleague, straight to the server.
    std::unique_ptr<team::PgConnection> colleague(const std::string& role = "bob") {
        auto c = std::make_unique<team::PgConnection>();
        EXPECT_TRUE(c->connect(server->socketConninfo(role))) << c->error();
        return c;
    }

    // One number from the team database, as the superuser sees it.
    long long count(const std::string& sql) {
        team::PgConnection c;
        if (!c.connect(server->socketConninfo("zorvik_admin"))) return -1;
        const team::PgResult r = c.exec(sql);
        return r.ok() && r.rows() == 1 ? r.number(0, 0) : -1;
    }

    static std::string gbk(const char* utf8) { return platform::toGbk(utf8); }

    RecordLocator locatorOf(std::uint32_t recordNo) const {
        const RecordLocator* all = db.wholeDatabaseLocators();
        for (int i = 0; i < db.wholeDatabaseCount(); ++i)
            if (all[i].recordNo == recordNo) return all[i];
        ADD_FAILURE() << "no record " << recordNo;
        return RecordLocator{};
    }

    // Polls the store until `done` holds or `limit` passes; true when it held.
    template <class F>
    static bool pollUntil(team::TeamStore& store, F done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            store.poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // The store in use (the local one until joinAs).
    CustomerStore& customers() { return stores.current(); }

    ScopedTempDir dir;         // first member: the working directory for everything else
    MarketingStore marketing;  // the local journal, opened with the database
    ErrorSlot errors;          // what the open and the load record
    DatabaseState db;          // opened by SetUp
    std::unique_ptr<PostgresServer> server;
    // The user data of the folder, its call-back store, the store in use over them and the
    // category last shown.
    UserDataFile userData;
    CallbackStore callbacks;  // closed unless a test opens it
    CustomerStoreSlot stores{userData, marketing, callbacks};
    CurrentCategory currentCategory;
};

}  // namespace zorvik::testing
