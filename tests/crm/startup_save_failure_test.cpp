// The save at every start writes user.dat.bak and then user.dat. When the backup cannot be
// written, user.dat is not written either: whatever it held stays, the categories are in
// memory, and one message says which file could not be saved and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using platform::toGbk;

std::string scrambledImageOf(const UserData& d) {
    const auto v = encodeUserData(d);
    std::string image(v.begin(), v.end());
    scrambleBuffer(image.data(), static_cast<int>(image.size()));
    return image;
}

UserData sample() {
    UserData d = defaultUserData();
    d.categories.push_back({toGbk("老客户"), {RecordLocator{11000007, 0, 0, 1}}});
    return d;
}

class StartupSaveFailure : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override { fs::create_directory("user"); }
    testing::ScopedTempDir dir;
    UserDataFile userData;  // of the folder
    ErrorSlot errors;
};

TEST_F(StartupSaveFailure, IsSaidAndLeavesUserDatAsItWas) {
    struct Row {
        const char* what;
        bool userDatThere;  // a sound user.dat from an earlier run
        std::function<void()> breakBackup;
        const char* reason;
    };
    const Row rows[] = {
        {"a folder in the backup's place", true, [] { fs::create_directory("user/user.dat.bak"); },
         "目标是一个文件夹"},
        {"a full disk", true, [] { platform::injectFault(platform::FileOp::write, 1, true); },
         "磁盘空间不足"},
        {"a full disk at the first start", false,
         [] { platform::injectFault(platform::FileOp::write, 1, true); }, "磁盘空间不足"},
    };
    for (const Row& r : rows) {
        platform::ScopedRecorders rowRecorders;  // what the row shows is its own
        platform::ScopedFileFaults faults;       // what the row plans ends with it
        fs::remove_all("user");
        fs::create_directory("user");
        const std::string before = r.userDatThere ? scrambledImageOf(sample()) : std::string();
        if (r.userDatThere) testing::writePlainFile("user/user.dat", before);
        r.breakBackup();

        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0)
            << r.what;
        platform::clearFaults();

        const std::string expected =
            toGbk("无法保存 " + platform::pathUnderCurrent("/user/user.dat.bak") + "：" + r.reason);
        EXPECT_EQ(platform::recordingMessages().messages(), std::vector<std::string>{expected})
            << r.what;
        EXPECT_EQ(fs::exists("user/user.dat"), r.userDatThere) << r.what;
        if (r.userDatThere) {
            EXPECT_EQ(testing::readPlainFile("user/user.dat"), before) << r.what;
            EXPECT_EQ(encodeUserData(userData.data()), encodeUserData(sample())) << r.what;
        } else {
            EXPECT_EQ(encodeUserData(userData.data()), encodeUserData(defaultUserData())) << r.what;
        }
        for (const auto& e : fs::directory_iterator("user"))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << r.what;
    }
}

// A start whose save succeeds says nothing.
TEST_F(StartupSaveFailure, ASoundStartSaysNothing) {
    testing::writePlainFile("user/user.dat", scrambledImageOf(sample()));
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    EXPECT_EQ(testing::readPlainFile("user/user.dat.bak"), scrambledImageOf(sample()));
}

}  // namespace
}  // namespace zorvik
