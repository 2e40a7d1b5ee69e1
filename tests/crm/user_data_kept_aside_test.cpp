// A user data file that exists but cannot be used (unreadable, a FIFO, counts that reach
// outside it) is never written over silently: before the start-up save writes the backup's
// or the default categories over it, it is kept beside it under a name of its own, and one
// message names every file so kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "crm/user_data.h"
#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using platform::toGbk;

std::string imageOf(const UserData& d) {
    const auto v = encodeUserData(d);
    return std::string(v.begin(), v.end());
}

std::string scrambled(std::string image) {
    scrambleBuffer(image.data(), static_cast<int>(image.size()));
    return image;
}

UserData sample() {
    UserData d;
    d.categories.push_back({toGbk("甲"), {RecordLocator{11000001, 0, 0, 1}}});
    d.categories.push_back({toGbk("乙"), {}});
    return d;
}

std::string withCount(std::int32_t count) {
    std::string image = imageOf(sample());
    std::memcpy(image.data() + 12, &count, 4);
    return image;
}

const std::string kStamp = "-20261218-153000";

// What lies in user/ besides user.dat and user.dat.bak.
std::vector<std::string> otherFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("user")) {
        const std::string n = e.path().filename().string();
        if (n != "user.dat" && n != "user.dat.bak") out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Damage {
    const char* name;
    std::function<void()> makeMain;    // empty: no user.dat
    std::function<void()> makeBackup;  // empty: no user.dat.bak
    std::vector<std::string> kept;     // names in user/ afterwards, besides the two files
    bool fromBackup;                   // the sample loaded from the backup, else the defaults
};

void writeFile(const char* path, const std::string& plainImage) {
    testing::writePlainFile(path, scrambled(plainImage));
}
void makeFifo(const char* path) { ASSERT_EQ(::mkfifo(path, 0644), 0); }

const Damage kDamages[] = {
    {"CountOverflowsNoBackup",
     [] { writeFile("user/user.dat", withCount(0x7FFFFFFF)); },
     {},
     {"user.dat.damaged" + kStamp},
     false},
    {"NegativeCountNoBackup",
     [] { writeFile("user/user.dat", withCount(-5)); },
     {},
     {"user.dat.damaged" + kStamp},
     false},
    {"UnreadableNoBackup",
     [] {
         writeFile("user/user.dat", imageOf(sample()));
         platform::injectFault(platform::FileOp::openRead, 1, false);  // as mode 000 is for a user
     },
     {},
     {"user.dat.unreadable" + kStamp},
     false},
    {"FifoNoBackup",
     [] { makeFifo("user/user.dat"); },
     {},
     {"user.dat.unreadable" + kStamp},
     false},
    {"DamagedWithSoundBackup",
     [] { writeFile("user/user.dat", withCount(0x7FFFFFFF)); },
     [] { writeFile("user/user.dat.bak", imageOf(sample())); },
     {"user.dat.damaged" + kStamp},
     true},
    {"BothDamaged",
     [] { writeFile("user/user.dat", withCount(0x7FFFFFFF)); },
     [] { writeFile("user/user.dat.bak", withCount(1000)); },
     {"user.dat.bak.damaged" + kStamp, "user.dat.damaged" + kStamp},
     false},
    {"BothUnreadable",
     [] {
         writeFile("user/user.dat", imageOf(sample()));
         platform::injectFault(platform::FileOp::openRead, 1,
                               true);  // every read, the backup's too
     },
     [] { writeFile("user/user.dat.bak", imageOf(sample())); },
     {"user.dat.bak.unreadable" + kStamp, "user.dat.unreadable" + kStamp},
     false},
    {"MissingMainDamagedBackup",
     {},
     [] { writeFile("user/user.dat.bak", withCount(0x7FFFFFFF)); },
     {"user.dat.bak.damaged" + kStamp},
     false},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class KeptAside : public ::testing::TestWithParam<Damage> {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override { fs::create_directories("user"); }
    platform::ScopedFileFaults faults;  // what a case plans ends with it
    platform::ScopedClock clock{[] {
        platform::SystemTime t;
        t.year = 2026, t.month = 12, t.day = 18, t.hour = 15, t.minute = 30;
        return t;
    }};
    testing::ScopedTempDir dir;
    UserDataFile userData;  // of the folder
    ErrorSlot errors;
};

TEST_P(KeptAside, BeforeAnythingIsWrittenOverItAndNamedInOneMessage) {
    const Damage& d = GetParam();
    std::string originalMain, originalBackup;
    if (d.makeMain) {
        d.makeMain();
        if (fs::is_regular_file("user/user.dat"))
            originalMain = testing::readPlainFile("user/user.dat");
    }
    if (d.makeBackup) {
        d.makeBackup();
        originalBackup = testing::readPlainFile("user/user.dat.bak");
    }
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    platform::clearFaults();

    EXPECT_EQ(otherFiles(), d.kept);
    // The kept files hold exactly what was there.
    for (const std::string& k : d.kept) {
        const std::string& original =
            k.rfind("user.dat.bak.", 0) == 0 ? originalBackup : originalMain;
        if (!fs::is_fifo("user/" + k))
            EXPECT_EQ(testing::readPlainFile("user/" + k), original) << k;
    }
    EXPECT_EQ(imageOf(userData.data()), imageOf(d.fromBackup ? sample() : defaultUserData()));
    // Both files are sound again and agree.
    EXPECT_EQ(testing::readPlainFile("user/user.dat"), scrambled(imageOf(userData.data())));
    EXPECT_EQ(testing::readPlainFile("user/user.dat.bak"), scrambled(imageOf(userData.data())));

    // One message, naming every kept file by its full path.
    const std::vector<std::string> shown = platform::recordingMessages().messages();
    ASSERT_EQ(shown.size(), 1u);
    for (const std::string& k : d.kept)
        EXPECT_NE(shown[0].find(toGbk(platform::pathUnderCurrent("/user/" + k))), std::string::npos)
            << platform::fromGbk(shown[0]);
    EXPECT_NE(shown[0].find(toGbk(d.fromBackup ? "恢复" : "默认")), std::string::npos)
        << platform::fromGbk(shown[0]);

    // The next start finds sound files: nothing kept, nothing said.
    platform::recordingMessages().clear();
    userData = UserDataFile();
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(otherFiles(), d.kept);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, KeptAside, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

class NothingToKeep : public KeptAside {};

// Nothing that could be lost: no file, an empty file. A folder in user.dat's place is left
// alone; the start-up save then fails, and only that is said.
TEST_F(NothingToKeep, EmptyMissingOrFolderAreNotKept) {
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(otherFiles().empty());
    testing::writePlainFile("user/user.dat", "");
    userData = UserDataFile();
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(otherFiles().empty());
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    fs::remove("user/user.dat");
    fs::create_directory("user/user.dat");
    userData = UserDataFile();
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(fs::is_directory("user/user.dat"));
    EXPECT_TRUE(otherFiles().empty());
    EXPECT_EQ(
        platform::recordingMessages().messages(),
        std::vector<std::string>{platform::toGbk(
            "无法保存 " + platform::pathUnderCurrent("/user/user.dat") + "：目标是一个文件夹")});
}

// A name already taken by an earlier kept file is never replaced.
TEST_F(NothingToKeep, TakenNameGetsANumber) {
    testing::writePlainFile("user/user.dat.damaged" + kStamp, "earlier");
    writeFile("user/user.dat", withCount(0x7FFFFFFF));
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(testing::readPlainFile("user/user.dat.damaged" + kStamp), "earlier");
    EXPECT_EQ(testing::readPlainFile("user/user.dat.damaged" + kStamp + "-2"),
              scrambled(withCount(0x7FFFFFFF)));
}

}  // namespace
}  // namespace zorvik
