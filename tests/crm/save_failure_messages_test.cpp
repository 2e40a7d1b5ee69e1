// A change that cannot be saved, in every way the user meets it (user.dat a folder, a full
// disk, a read-only user folder), through each command that changes the categories: memory
// and both files stay as they were, and one message names the file and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "crm/crm_fixture.h"
#include "crm/customer_commands.h"
#include "crm/marketing_store.h"
#include "platform/paths.h"
#include "support/small_tmpfs.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Runs every category-changing command against every way a save can be broken and checks that a
// failed save changes nothing. Each command is a pair of plain functions: one sets up the state
// while saving works, the other issues the change. The parameterised test then breaks the folder,
// snapshots memory, files and the current set, runs the change and compares. Commands hand their
// messages back, so a helper shows them before the test reads the recorded ones. A second fixture
// checks that a refusal following a failed save shows nothing.
class SaveFailureMessages;

struct Command {
    const char* name;
    void (*prepare)(SaveFailureMessages&);  // while saving still works
    void (*run)(SaveFailureMessages&);
};

// The values index the names array in caseName, so a new kind or a changed order must be mirrored
// there.
enum class Breakage { userDatIsAFolder, diskFull, readOnlyFolder };

struct Case {
    Command command;
    Breakage breakage;
};

// The using declarations make these fixture members public, because the lambdas in kCommands are
// not members and reach them from outside.
class SaveFailureMessages : public testing::CrmFixture, public ::testing::WithParamInterface<Case> {
  public:
    using CrmFixture::currentCategory;
    using CrmFixture::customers;
    using CrmFixture::db;
    using CrmFixture::locatorOf;
    using CrmFixture::showSearchResult;
    using CrmFixture::userData;
};

std::string firstCategory(SaveFailureMessages& f) { return f.userData.categoryAt(0)->name; }

// Shows what a command handed back, which must hold the one message of its failed save.
void showFailureHandedBack(const CommandResult& result) {
    // A non-fatal check, so the messages are still shown below and the test can compare their
    // text.
    EXPECT_EQ(result.messages().size(), 1u) << "the save failure is handed back, not shown";
    testing::showHandedBack(result);
}

// Stands in for the confirmation question. Being asked at all fails the test, and answering false
// declines the deletion.
bool neverAsked(const std::string&, const std::string&) {
    ADD_FAILURE() << "a category without companies is deleted without a question";
    return false;
}

const Command kCommands[] = {
    {"Add", [](SaveFailureMessages&) {},
     [](SaveFailureMessages& f) {
         showFailureHandedBack(addCategoryCommand(f.userData, f.customers(),
                                                  platform::toGbk("新类别"), platform::messages()));
     }},
    {"Delete", [](SaveFailureMessages&) {},
     [](SaveFailureMessages& f) {
         showFailureHandedBack(deleteCategoryCommand(f.db, f.userData, f.customers(), true,
                                                     firstCategory(f), "0", neverAsked,
                                                     platform::messages(), platform::fields()));
     }},
    {"ClassifyOne", [](SaveFailureMessages& f) { f.db.setCurrentRecordIndex(3); },
     [](SaveFailureMessages& f) {
         showFailureHandedBack(classifyCommand(f.db, f.userData, f.customers(),
                                               platform::toGbk("单条选中记录"), firstCategory(f),
                                               true, platform::messages()));
     }},
    {"ClassifyAll",
     [](SaveFailureMessages& f) {
         // Puts two companies in the current set, so the change covers more than one record and a
         // partly applied one would show in memory.
         f.showSearchResult({testing::kFirstNo + 1, testing::kFirstNo + 7});
     },
     [](SaveFailureMessages& f) {
         showFailureHandedBack(classifyCommand(f.db, f.userData, f.customers(),
                                               platform::toGbk("全部搜索结果"), firstCategory(f),
                                               true, platform::messages()));
     }},
    {"RemoveSelected",
     [](SaveFailureMessages& f) {
         // Files a company first, so the category has something to remove. This save must succeed,
         // hence preparation comes before the folder is broken.
         ASSERT_EQ(classifyRecord(f.userData, f.customers(), f.locatorOf(testing::kFirstNo + 4),
                                  firstCategory(f), platform::messages()),
                   0);
         ASSERT_EQ(showCategory(f.db, f.userData, f.currentCategory, firstCategory(f),
                                platform::fields()),
                   0);
         // Set after showCategory, so that index 0 refers to the category now in view.
         f.db.setCurrentRecordIndex(0);
     },
     [](SaveFailureMessages& f) {
         showFailureHandedBack(removeSelectedCommand(f.db, f.userData, f.customers(),
                                                     f.currentCategory, true, platform::messages(),
                                                     platform::fields()));
     }},
};

TEST_P(SaveFailureMessages, KeepMemoryAndFilesAndNameTheFileAndReason) {
    const Case& c = GetParam();
    c.command.prepare(*this);
    // A failed ASSERT in a prepare lambda returns only from that lambda, so the test body has to
    // stop by itself.
    if (HasFatalFailure()) return;
    marketing.close();  // the index stays mapped otherwise, and the tmpfs below hides it

    // Break saving.
    std::unique_ptr<testing::SmallTmpfs> tmpfs;
    // The backup is the file named for a full disk and a read-only folder; only the folder case
    // below names user.dat instead.
    std::string failingTail = "/user/user.dat.bak";
    int error = 0;
    if (c.breakage == Breakage::userDatIsAFolder) {
        // The file has to go first, since a directory cannot be created under a name a file still
        // holds.
        fs::remove("user/user.dat");
        fs::create_directory("user/user.dat");
        failingTail = "/user/user.dat";
        error = EISDIR;
    } else {
        // Read before mounting, because the mount covers the real user folder and its files.
        const std::string main = mainFile(), backup = backupFile();
        tmpfs = std::make_unique<testing::SmallTmpfs>("user", 64 * 1024);
        // Where the mount is not possible the case is skipped, not failed.
        if (!tmpfs->mounted()) GTEST_SKIP() << tmpfs->reason();
        testing::writePlainFile("user/user.dat", main);
        testing::writePlainFile("user/user.dat.bak", backup);
        if (c.breakage == Breakage::diskFull) {
            // Filled only after both copies are in place; the read-only switch below waits for the
            // same reason.
            tmpfs->fill();
            error = ENOSPC;
        } else {
            ASSERT_TRUE(tmpfs->setReadOnly(true));
            error = EROFS;
        }
    }
    // Taken after preparation and breakage, so it includes the company filed for RemoveSelected
    // and only the command itself can cause a difference.
    const std::vector<unsigned char> memoryBefore = encodeUserData(userData.data());
    const std::string backupBefore = backupFile();
    const std::string mainBefore =
        c.breakage == Breakage::userDatIsAFolder ? std::string() : mainFile();
    const std::vector<std::uint32_t> setBefore = currentSetNumbers();
    // Drops whatever preparation showed, so the checks below see only what the command produced.
    messages().clear();
    fields().clear();

    c.command.run(*this);

    const std::string expected = gbk("无法保存 ") +
                                 platform::toGbk(platform::pathUnderCurrent(failingTail)) +
                                 gbk("：") + platform::systemReason(error);
    // Comparing the whole list also catches a message shown twice, once directly and once handed
    // back.
    EXPECT_EQ(messages().messages(), std::vector<std::string>{expected})
        << platform::fromGbk(messages().lastMessage());
    EXPECT_EQ(encodeUserData(userData.data()), memoryBefore);
    EXPECT_EQ(backupFile(), backupBefore);
    if (c.breakage == Breakage::userDatIsAFolder)
        EXPECT_TRUE(fs::is_directory("user/user.dat"));
    else
        EXPECT_EQ(mainFile(), mainBefore);
    EXPECT_EQ(currentSetNumbers(), setBefore);
    EXPECT_TRUE(fields().text(platform::Field::statusLine).empty());  // nothing reported as done
    if (tmpfs) tmpfs->setReadOnly(false);
}

// Five commands times three breakages give 15 cases.
std::vector<Case> allCases() {
    std::vector<Case> out;
    for (const Command& command : kCommands)
        for (Breakage b :
             {Breakage::userDatIsAFolder, Breakage::diskFull, Breakage::readOnlyFolder})
            out.push_back({command, b});
    return out;
}

// Joins the two names without a separator, as in AddDiskFull, since test names allow only letters,
// digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const names[] = {"UserDatIsAFolder", "DiskFull", "ReadOnlyUserFolder"};
    return std::string(info.param.command.name) + names[static_cast<int>(info.param.breakage)];
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveFailureMessages, ::testing::ValuesIn(allCases()), caseName);

// A refusal that saves nothing (a stale category name) is not taken for a failed save, even
// right after one.
class SaveFailureThenRefusal : public testing::CrmFixture {};

TEST_F(SaveFailureThenRefusal, ShowsNothingForTheRefusal) {
    // Fails from the first write on until the faults are cleared, so the add cannot be saved.
    platform::injectFault(platform::FileOp::write, 1, true);
    testing::showHandedBack(
        addCategoryCommand(userData, customers(), gbk("新类别"), platform::messages()));
    platform::clearFaults();
    // Proves the save did fail; without that, the silence checked below would say nothing about a
    // refusal after a failure.
    ASSERT_EQ(messages().messages().size(), 1u);
    messages().clear();
    db.setCurrentRecordIndex(0);
    testing::showHandedBack(
        classifyCommand(db, userData, customers(), gbk("单条选中记录"), gbk("没有这个类别"), true,
                        platform::messages()));  // no such category: -1, nothing saved
    testing::showHandedBack(deleteCategoryCommand(db, userData, customers(), true,
                                                  gbk("没有这个类别"), "0", neverAsked,
                                                  platform::messages(), platform::fields()));
    EXPECT_TRUE(messages().messages().empty());
    // The category whose save failed must not have stayed in memory.
    EXPECT_EQ(userData.findCategory(gbk("新类别")), nullptr);
}

}  // namespace
}  // namespace zorvik
