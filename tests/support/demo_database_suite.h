#pragma once
// A demo database made once for a whole test suite (zorvik-build demo's generator), and
// opened in its folder before each test with its search index and column files (the
// test's own, with its search progress), as the program opens it at start. `Suite` names
// the suite and gives its demo's options:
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
        ASSERT_TRUE(platform::setCurrentDirectory(dir->path()));
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
        ASSERT_EQ(searchIndex.load(platform::currentDirectory(), errors), 0);
        columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(), 0);
        columnFiles.wait();
    }
    void TearDown() override { columnFiles.stop(); }

    ErrorSlot errors;  // what the open and the index load record
    DatabaseState db;  // a fresh one each test; outlives the column files' work on it
    SearchIndex searchIndex;
    SearchProgress searchProgress;
    ColumnFiles columnFiles;

    static inline ScopedTempDir* dir = nullptr;
};

}  // namespace zorvik::testing
