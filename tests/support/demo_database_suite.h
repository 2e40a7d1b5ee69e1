#pragma once
// A demo database made once for a whole test suite (zorvik-build demo's generator), and
// opened in its folder before each test (a fresh database state, `db`) with its search index
// and column files, as the program opens it at start. `Suite` names the suite and gives its demo's
// options:
//
//     class MySuite : public testing::DemoDatabaseSuite<MySuite> {
//       public:
//         static DemoOptions demoOptions();
//     };
#include <gtest/gtest.h>

#include <string>

#include "builder/demo_generator.h"
#include "db/database_state.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

template <typename Suite>
class DemoDatabaseSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new ScopedTempDir;
        std::string error;
        ASSERT_EQ(buildDemoDatabase(dir->path(), Suite::demoOptions(), error), 0) << error;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        resetSearchProgressForTest();
        ASSERT_TRUE(platform::setCurrentDirectory(dir->path()));
        ASSERT_EQ(db.openDatabase(platform::currentDirectory()), 1);
        ASSERT_EQ(loadSearchIndex(platform::currentDirectory()), 0);
        startColumnFiles(db, platform::currentDirectory(), platform::fields(), 0);
        waitForColumnFiles();
    }
    void TearDown() override {
        stopColumnFiles();
        installColumnsForTest(nullptr);
        platform::setScanThreadsOverride(-1);
    }

    static inline ScopedTempDir* dir = nullptr;
    DatabaseState db;  // the column files' work on it has ended when it goes
};

}  // namespace zorvik::testing
