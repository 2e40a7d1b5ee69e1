#include "startup/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/ad_rotation.h"
#include "builder/catalogue_file_writer.h"
#include "builder/index_file_writer.h"
#include "crm/callback_store.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/index_format.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/startup_loader.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

TEST(WorkspacePath, FolderAndTailMakeOnePath) {
    const struct {
        const char* folder;
        const char* tail;
        const char* path;
    } cases[] = {
        {"/srv/db", "/config/10200.dcp", "/srv/db/config/10200.dcp"},
        {"/srv/db/", "/user", "/srv/db/user"},  // a trailing separator is dropped
        {"/srv/db//", "", "/srv/db"},
        {"/", "/user/user.dat", "/user/user.dat"},  // the root has no separator of its own
        {"/", "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.tail);
        EXPECT_EQ(Workspace(c.folder).pathUnder(c.tail), c.path);
    }
}

TEST(WorkspacePath, NamesTheProcesssStates) {
    const Workspace w("/srv/db");
    const Workspace other("/srv/db");
    EXPECT_NE(&w.database(), &other.database());    // each workspace owns its database
    EXPECT_EQ(w.database().openStatus(), 0);        // unopened until its open starts
    EXPECT_NE(&w.callbacks(), &other.callbacks());  // and its call-back store
    EXPECT_FALSE(w.callbacks().isOpen());           // closed until the window opens it
}

// Each workspace has a rotation of its own: what one shows leaves the other's as it was.
TEST(WorkspacePath, EachHasItsOwnAdvertisementRotation) {
    const Workspace a("/srv/a"), b("/srv/b");
    ASSERT_NE(&a.adverts(), &b.adverts());
    platform::RecordingWindowFields line;
    a.adverts().beginRotation();
    b.adverts().beginRotation();
    a.adverts().showNext(line);
    EXPECT_EQ(a.adverts().index(), 1);
    EXPECT_EQ(a.adverts().currentUrl(), platform::settings().makerSite);
    EXPECT_EQ(b.adverts().index(), 0);
    EXPECT_EQ(b.adverts().currentUrl(), "");
    EXPECT_EQ(line.history(platform::Field::advertLine).size(), 1u);
}

// The customer data is the workspace's own: two workspaces share none of it, and a store
// installed in one is that one's alone.
TEST(WorkspacePath, OwnsItsCustomerData) {
    Workspace a("/srv/a");
    Workspace b("/srv/b");
    EXPECT_NE(&a.userData(), &b.userData());
    EXPECT_NE(&a.currentCategory(), &b.currentCategory());
    EXPECT_NE(&a.marketing(), &b.marketing());
    EXPECT_EQ(&a.customers(), &a.customerStores().current());
    EXPECT_EQ(a.customerStores().installed(), nullptr);  // the local store until one joins

    auto installed =
        std::make_unique<LocalCustomerStore>(a.userData(), a.marketing(), a.callbacks());
    CustomerStore* store = installed.get();
    EXPECT_EQ(a.customerStores().install(std::move(installed)), nullptr);
    EXPECT_EQ(&a.customers(), store);
    EXPECT_NE(&b.customers(), store);
    a.userData().data().categories.push_back(CustomerCategory{"x", {}});
    EXPECT_EQ(a.userData().categoryCount(), 1);
    EXPECT_EQ(b.userData().categoryCount(), 0);
}

// The search states are each workspace's own, and a new workspace starts with none loaded.
TEST(WorkspacePath, OwnsItsSearchStates) {
    const Workspace a("/srv/a"), b("/srv/b");
    EXPECT_NE(&a.searchIndex(), &b.searchIndex());
    EXPECT_NE(&a.searchProgress(), &b.searchProgress());
    EXPECT_NE(&a.columns(), &b.columns());
    EXPECT_FALSE(a.searchIndex().loaded());
    EXPECT_EQ(a.searchIndex().catalogue().majorCount(), 0);
    EXPECT_EQ(a.searchProgress().lastPercent(), -1);
    EXPECT_EQ(a.searchProgress().writes(), 0);
    EXPECT_EQ(a.columns().current(), nullptr);
}

// A database folder that is not the working directory: the program started on it writes
// every file into it and none into the working directory.
class WorkspaceFolder : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        std::vector<CompanyRecord> records;
        for (int i = 0; i < 40; ++i)
            records.push_back(testing::makeRecord("公司" + std::to_string(i)));
        testing::writeFixtureDatabase({records}, folder_.path());
        const Workspace w(folder_.path());
        ASSERT_EQ(
            writeCatalogueFile(w.pathUnder(kCatalogueTail),
                               {MajorCategory{platform::toGbk("农业"), {platform::toGbk("种植")}}}),
            0);
        ASSERT_EQ(
            writeIndexFiles(w.pathUnder(kRegionKeyTableTail), w.pathUnder(kRegionBlockFileTail),
                            {{platform::toGbk("北京"), {}}}),
            0);
        ASSERT_EQ(
            writeIndexFiles(w.pathUnder(kIndustryKeyTableTail), w.pathUnder(kIndustryBlockFileTail),
                            {{platform::toGbk("农业"), {}}}),
            0);
        ASSERT_TRUE(platform::setCurrentDirectory(elsewhere_.path()));
    }
    void TearDown() override { platform::setCurrentDirectory(folder_.path()); }
    testing::ScopedTempDir folder_;     // the database folder
    testing::ScopedTempDir elsewhere_;  // the working directory while the test runs
};

TEST_F(WorkspaceFolder, EveryFileIsReadAndWrittenUnderItsFolder) {
    Workspace workspace(folder_.path());
    ASSERT_EQ(runStartupLoaders(workspace, platform::messages(), platform::fields()), 0);
    workspace.joinDatabaseOpen();
    ASSERT_EQ(checkDatabaseOpen(workspace, platform::messages()), 0);
    EXPECT_EQ(workspace.database().wholeDatabaseCount(), 40);
    ASSERT_TRUE(workspace.searchIndex().loaded());  // the loader's, from the folder
    EXPECT_EQ(workspace.searchIndex().catalogue().majorName(0), platform::toGbk("农业"));
    EXPECT_EQ(workspace.searchIndex().regionBlockPath(), workspace.pathUnder(kRegionBlockFileTail));

    ASSERT_EQ(workspace.callbacks().open(workspace.folder()), 0);
    ASSERT_EQ(workspace.callbacks().save(11000003, CallbackTime{2026, 12, 24, 9, 30}), 0);
    UserData changed = workspace.userData().data();
    changed.categories.push_back(CustomerCategory{platform::toGbk("新类别"), {}});
    ASSERT_EQ(workspace.userData().commit(std::move(changed)), 0);
    ASSERT_EQ(workspace.marketing().save(11000002, platform::toGbk("回电"), 1), 0);
    workspace.columns().start(workspace.database(), workspace.searchProgress(), workspace.folder(),
                              platform::recordingFields(), 0);  // made into user/ at once
    workspace.columns().wait();
    EXPECT_NE(workspace.columns().current(), nullptr);

    for (const std::string tail :
         {std::string(kUserDataTail), std::string(kUserDataBackupTail),
          std::string(kMarketingIndexTail), std::string(kMarketingJournalTail),
          std::string(kCallbackStoreTail), "/user/" + columnFileName(0)}) {
        EXPECT_TRUE(fs::is_regular_file(workspace.pathUnder(tail))) << tail;
    }
    EXPECT_EQ(platform::currentDirectory(), elsewhere_.path());
    EXPECT_TRUE(fs::is_empty(elsewhere_.path())) << "a file went to the working directory";

    // The open's final step opened the workspace's own marketing store; shutdown closes it.
    EXPECT_EQ(workspace.marketing().recordTotal(), 40u);
    workspace.shutdown();
    EXPECT_FALSE(workspace.marketing().isOpen());
    MarketingRecord r;
    EXPECT_FALSE(workspace.marketing().load(11000002, r));
}

// The local customer store keeps its call-backs in its workspace's store, which another
// workspace of the same folder does not share; shutdown closes it with its log put into the
// file.
TEST_F(WorkspaceFolder, TheCustomerStoreKeepsCallbacksInTheWorkspacesOwnStore) {
    Workspace workspace(folder_.path());
    Workspace other(folder_.path());
    ASSERT_EQ(workspace.callbacks().open(workspace.folder()), 0);
    EXPECT_FALSE(other.callbacks().isOpen());
    EXPECT_TRUE(workspace.customers().callbacksKnown());
    const CallbackTime due{2026, 12, 24, 9, 30};
    ASSERT_EQ(workspace.customers().saveCallback(11000003, due), 0);
    CallbackTime seen;
    ASSERT_TRUE(workspace.callbacks().load(11000003, seen));
    EXPECT_EQ(seen, due);
    EXPECT_FALSE(other.customers().loadCallback(11000003, seen));  // its store is not open
    const std::string log = workspace.pathUnder(std::string(kCallbackStoreTail) + "-wal");
    ASSERT_TRUE(fs::exists(log));

    workspace.shutdown();
    EXPECT_FALSE(workspace.callbacks().isOpen());
    EXPECT_FALSE(workspace.customers().loadCallback(11000003, seen));
    EXPECT_TRUE(!fs::exists(log) || fs::file_size(log) == 0);
    ASSERT_EQ(other.callbacks().open(other.folder()), 0);
    ASSERT_TRUE(other.customers().loadCallback(11000003, seen));
    EXPECT_EQ(seen, due);
}

}  // namespace
}  // namespace zorvik
