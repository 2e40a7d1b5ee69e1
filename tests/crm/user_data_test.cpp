// The user data store: first start, the file image, checked loading with the backup
// fallback, and saves that either replace both files or change nothing.
#include "crm/user_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using platform::toGbk;
using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

// The multiplication is unsigned 32-bit and wraps: 11000001 * 6176 is 67936006176, which is stored
// as 3511496736. That gives each locator a second field that depends on its record number, so
// mixed-up entries show in a byte comparison.
RecordLocator loc(std::uint32_t recordNo) {
    return RecordLocator{recordNo, recordNo * 6176u, 1, 1};
}

// Keeps the table order, so comparing the result with defaultNames() checks the order of the
// categories as well as their text.
std::vector<std::string> names(const UserData& d) {
    std::vector<std::string> out;
    for (const auto& c : d.categories) out.push_back(c.name);
    return out;
}

// The order matters: the first-start test compares entry i with table slot i of the file. The
// names are converted because the store holds them as GBK bytes, two for each of these characters.
std::vector<std::string> defaultNames() {
    return {toGbk("重要客户"), toGbk("普通客户"), toGbk("潜在客户"), toGbk("竞争对手"),
            toGbk("黑名单")};
}

// Copies the four bytes out because an offset into a string gives no promise of int alignment. The
// caller must make sure that offset + 4 lies within the image.
std::int32_t intAt(const std::string& image, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, image.data() + offset, 4);
    return v;
}

// The unscrambled bytes of a file as it lies on disk.
std::string unscrambled(const std::string& path) {
    std::string bytes = readPlainFile(path);
    // The same call serves both directions: scrambling a scrambled buffer a second time gives back
    // the plain bytes, which is why writeScrambledImage() uses it too.
    scrambleBuffer(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

void writeScrambledImage(const std::string& path, std::string image) {
    scrambleBuffer(image.data(), static_cast<int>(image.size()));
    writePlainFile(path, image);
}

std::string imageOf(const UserData& d) {
    const auto v = encodeUserData(d);
    return std::string(v.begin(), v.end());
}

// Covers the three shapes the layout tests need: a filled category, an empty one in the middle,
// and a filled one after it whose array must follow the first array directly. Encoded it takes 20
// + 3 * 40 + 5 * 12 = 200 bytes, and the offsets used in the tests below count on that.
UserData sample() {
    UserData d;
    d.categories.push_back({toGbk("甲"), {loc(11000001), loc(11000005)}});
    d.categories.push_back({toGbk("乙"), {}});
    d.categories.push_back({toGbk("丙"), {loc(11000002), loc(11000003), loc(11000009)}});
    return d;
}

bool sameData(const UserData& a, const UserData& b) {
    if (a.categories.size() != b.categories.size()) return false;
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        const auto& x = a.categories[i];
        const auto& y = b.categories[i];
        if (x.name != y.name || x.entries.size() != y.entries.size()) return false;
        // Entries are compared as raw bytes, so a difference in any field of a locator counts. The
        // empty check comes first because data() of an empty vector may be null, which memcmp must
        // not be given.
        if (!x.entries.empty() && std::memcmp(x.entries.data(), y.entries.data(),
                                              x.entries.size() * sizeof(RecordLocator)) != 0)
            return false;
    }
    return true;
}

class UserDataStore : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    // Runs after all members are constructed, so the temporary folder already exists. The relative
    // "user" here and the absolute paths below name the same folder only while that temporary
    // folder is the current directory.
    void SetUp() override { std::filesystem::create_directories("user"); }
    std::string mainPath() const { return dir.path() + "/user/user.dat"; }
    std::string backupPath() const { return dir.path() + "/user/user.dat.bak"; }
    // Checks the main file against a fresh encoding of the data, then the backup against the main
    // file byte for byte. Together they show that both hold exactly this data in the encoder's own
    // layout, not merely something that decodes to it.
    void expectBothFilesHold(const UserData& d) {
        const std::string expected = imageOf(d);
        EXPECT_EQ(unscrambled(mainPath()), expected);
        EXPECT_EQ(readPlainFile(mainPath()), readPlainFile(backupPath()));
    }
    ScopedTempDir dir;
    UserDataFile userData;  // of the folder
    ErrorSlot errors;
    // Declared last and so destroyed first: planned faults are gone before the temporary folder
    // and the other members are torn down.
    platform::ScopedFileFaults faults;  // what a test plans ends with it
};

TEST_F(UserDataStore, FirstStartWritesTheFiveDefaultsToBothFiles) {
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(userData.categoryCount(), 5);
    // A 20-byte header and five 40-byte table slots make 220; the defaults have no entries, so no
    // arrays follow.
    EXPECT_EQ(userData.data().fileSize(), 220);

    const std::string image = unscrambled(mainPath());
    ASSERT_EQ(image.size(), 220u);
    EXPECT_EQ(readPlainFile(mainPath()), readPlainFile(backupPath()));
    // The explicit length of 4 keeps the closing zero byte in the expected string; without it the
    // string would end after "123".
    EXPECT_EQ(image.substr(0, 4), std::string("123\0", 4));
    EXPECT_EQ(intAt(image, 4), 1);
    EXPECT_EQ(intAt(image, 8), 220);
    EXPECT_EQ(intAt(image, 12), 5);
    EXPECT_EQ(intAt(image, 16), 20);
    for (int i = 0; i < 5; ++i) {
        // Slots follow the header without gaps: slot 0 starts at 20, slot 4 at 180 and ends at
        // 220, the end of the file.
        const std::size_t slot = 20 + 40 * static_cast<std::size_t>(i);
        EXPECT_EQ(fieldText(image.data() + slot, 32), defaultNames()[static_cast<std::size_t>(i)]);
        // The rest of the 32-byte name field must be zeros, not leftover memory. An 8-byte name
        // leaves 24 of them, the 6-byte last name 26.
        EXPECT_EQ(image.substr(slot + defaultNames()[static_cast<std::size_t>(i)].size(),
                               32 - defaultNames()[static_cast<std::size_t>(i)].size()),
                  std::string(32 - defaultNames()[static_cast<std::size_t>(i)].size(), '\0'));
        // An empty category is written with offset 0 and count 0, not with the place where its
        // array would have started.
        EXPECT_EQ(intAt(image, slot + 32), 0);
        EXPECT_EQ(intAt(image, slot + 36), 0);
    }
    // The file on disk is scrambled.
    EXPECT_NE(readPlainFile(mainPath()).substr(0, 3), "123");
}

TEST_F(UserDataStore, MissingUserFolderIsCreated) {
    std::filesystem::remove_all("user");
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(readPlainFile(mainPath()).size(), 220u);
    EXPECT_EQ(readPlainFile(backupPath()).size(), 220u);
}

TEST_F(UserDataStore, EmptyUserDatCountsAsMissing) {
    writePlainFile(mainPath(), "");
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(readPlainFile(mainPath()).size(), 220u);
}

TEST_F(UserDataStore, LoadsWhatWasSavedAndKeepsTheFilesIdentical) {
    // Only the main file is written here. The backup checked further down comes from the save that
    // load() makes at start-up.
    writeScrambledImage(mainPath(), imageOf(sample()));
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(sameData(userData.data(), sample()));
    expectBothFilesHold(sample());
    ASSERT_NE(userData.findCategory(toGbk("丙")), nullptr);
    EXPECT_EQ(userData.findCategory(toGbk("丙"))->entries.size(), 3u);
    EXPECT_EQ(userData.findCategory(toGbk("丁")), nullptr);
    EXPECT_EQ(userData.categoryAt(1)->name, toGbk("乙"));
    // An index outside the table gives null on either side: with three categories, 3 is the first
    // one past the end.
    EXPECT_EQ(userData.categoryAt(3), nullptr);
    EXPECT_EQ(userData.categoryAt(-1), nullptr);
}

TEST_F(UserDataStore, ImageLaysOutArraysPackedInTableOrder) {
    const std::string image = imageOf(sample());
    ASSERT_EQ(image.size(), static_cast<std::size_t>(20 + 3 * 40 + 5 * 12));
    EXPECT_EQ(intAt(image, 8), static_cast<std::int32_t>(image.size()));
    EXPECT_EQ(intAt(image, 20 + 32), 140);  // first array right after the table
    EXPECT_EQ(intAt(image, 20 + 36), 2);
    EXPECT_EQ(intAt(image, 60 + 32), 0);  // empty category
    EXPECT_EQ(intAt(image, 60 + 36), 0);
    // The first array has two 12-byte entries, so it fills 140 to 164 and the next one starts
    // there. The empty category between them takes no room.
    EXPECT_EQ(intAt(image, 100 + 32), 140 + 24);  // right after the previous array
    EXPECT_EQ(intAt(image, 100 + 36), 3);
    // The third entry of the array at 164 lies 24 bytes in, at 188, and its record number is its
    // first field.
    EXPECT_EQ(static_cast<std::uint32_t>(intAt(image, 164 + 24)), 11000009u);

    UserData back;
    ASSERT_EQ(decodeUserData(reinterpret_cast<const unsigned char*>(image.data()),
                             static_cast<std::int64_t>(image.size()), back),
              0);
    EXPECT_TRUE(sameData(back, sample()));
}

TEST_F(UserDataStore, MissingMainFileFallsBackToTheBackup) {
    writeScrambledImage(backupPath(), imageOf(sample()));
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_TRUE(sameData(userData.data(), sample()));
    expectBothFilesHold(sample());
}

// Takes the image by value, so every case starts from an unchanged good image and carries just its
// own edit. The offset must leave room for four bytes.
std::string withInt(std::string image, std::size_t offset, std::int32_t v) {
    std::memcpy(image.data() + offset, &v, 4);
    return image;
}

// What the format's load reads: the category count and each slot's name, count and offset.
// Tag, formatVersion, fileSize and tableOffset are not consulted and the arrays may lie
// anywhere inside the file, so each of these images loads as it stands (the backup beside it
// holds something else and is not used).
TEST_F(UserDataStore, LoadsWhatTheFormatDescribesWhateverTheHeaderSays) {
    const std::string good = imageOf(sample());
    UserData tableAsEntries = sample();  // 丙's three entries read from the table's bytes at 60
    // The case that sets this category's offset to 60 makes its three entries cover bytes 60 to
    // 95: the second slot's 32-byte name and its offset field. Copying the same 36 bytes gives the
    // entries the load must produce.
    std::memcpy(tableAsEntries.categories[2].entries.data(), good.data() + 60, 36);
    UserData firstEmpty = sample();
    // A negative entry count is read as no entries. When the data is saved again, the last
    // category's array therefore moves up from 164 to 140.
    firstEmpty.categories[0].entries.clear();
    struct Case {
        const char* what;
        std::string image;
        UserData expected;
    };
    const std::vector<Case> cases = {
        {"trailing byte", good + "x", sample()},
        {"trailing garbage", good + "xyz", sample()},
        {"wrong tag", withInt(good, 0, 0x00343231), sample()},
        {"formatVersion 7", withInt(good, 4, 7), sample()},
        {"fileSize larger than the file",
         withInt(good, 8, static_cast<std::int32_t>(good.size()) + 12), sample()},
        {"fileSize smaller than the file", withInt(good, 8, 20), sample()},
        {"tableOffset 0", withInt(good, 16, 0), sample()},
        {"entries offset overlapping the table", withInt(good, 100 + 32, 60), tableAsEntries},
        {"entry count negative", withInt(good, 20 + 36, -2), firstEmpty},
        {"empty category with an offset", withInt(good, 60 + 32, 140), sample()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object and an emptied message list keep one case from passing or failing on what
        // the case before it left behind.
        userData = UserDataFile();
        platform::recordingMessages().clear();
        writeScrambledImage(mainPath(), c.image);
        writeScrambledImage(backupPath(), imageOf(defaultUserData()));
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        EXPECT_TRUE(sameData(userData.data(), c.expected));
        // The start-up save writes a fresh encoding, so trailing bytes and odd header values are
        // gone from the main file afterwards, and the default categories in the backup are
        // replaced too.
        expectBothFilesHold(c.expected);
        EXPECT_TRUE(platform::recordingMessages().messages().empty());
    }
}

// Each damage that reaches outside the file, with a sound backup beside it: the backup is
// loaded, both files are rewritten from it, nothing crashes.
TEST_F(UserDataStore, DamageOutsideTheFileFallsBackToTheBackup) {
    const std::string good = imageOf(sample());
    struct Case {
        const char* what;
        std::string image;
    };
    // Each image makes the decoder need bytes that are not there. Cut to 195 bytes, the last
    // array, which ends at 200, is 5 short; 11 bytes end before the category count at 12; 70 end
    // inside the second slot. The counts of 0x7FFFFFFF would overflow 32 bits when multiplied by
    // 40 or 12, so the size check has to be made in wider arithmetic or by division.
    const std::vector<Case> cases = {
        {"truncated in the arrays", good.substr(0, good.size() - 5)},
        {"truncated in the header", good.substr(0, 11)},
        {"truncated in the table", good.substr(0, 70)},
        {"negative category count", withInt(good, 12, -1)},
        {"category count past the file", withInt(good, 12, 1000000)},
        {"category count 0x7FFFFFFF", withInt(good, 12, 0x7FFFFFFF)},
        {"entries offset outside the file", withInt(good, 20 + 32, 1 << 30)},
        {"entries offset negative", withInt(good, 20 + 32, -40)},
        {"entry count past the file", withInt(good, 100 + 36, 0x7fffffff)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        userData = UserDataFile();
        // Clears the whole folder, not just the two files, because load() keeps a damaged file
        // beside the original under another name and those would pile up from case to case.
        std::filesystem::remove_all("user");
        std::filesystem::create_directories("user");
        writeScrambledImage(mainPath(), c.image);
        writeScrambledImage(backupPath(), good);
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        EXPECT_TRUE(sameData(userData.data(), sample()));
        expectBothFilesHold(sample());
    }
}

TEST_F(UserDataStore, DefaultsOnlyWhenNeitherCopyIsSound) {
    // 100 bytes hold the header and the first two slots in full but not the third. Two readable
    // categories are not enough: the file is refused as a whole. The backup's three bytes do not
    // even fill the header.
    writeScrambledImage(mainPath(), imageOf(sample()).substr(0, 100));
    writeScrambledImage(backupPath(), "123");
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(readPlainFile(mainPath()).size(), 220u);
    EXPECT_EQ(readPlainFile(mainPath()), readPlainFile(backupPath()));
}

// Random damage of every kind: the decoder never reads outside the image, and whatever it
// accepts encodes back to an image that decodes to the same data.
TEST_F(UserDataStore, DecoderSurvivesRandomDamage) {
    const std::string good = imageOf(sample());
    // The fixed seed makes every run produce the same 20000 images, so a failing round can be
    // repeated.
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
                case 0:
                    s[rng() % s.size()] = static_cast<char>(rng());
                    break;
                case 1:
                    // Only shortens or keeps the length, and may reach 0.
                    s.resize(rng() % (s.size() + 1));
                    break;
                default: {
                    // Values run from -50 to 349 around an image of 200 bytes, so offsets and
                    // counts land inside, just outside and below zero. The position is a multiple
                    // of 4, where all integer fields lie.
                    const std::int32_t v = static_cast<std::int32_t>(rng() % 400) - 50;
                    const std::size_t at = 4 * (rng() % (good.size() / 4));
                    // An earlier edit may have cut the image shorter than the chosen position, so
                    // the write is skipped when it would not fit.
                    if (at + 4 <= s.size()) std::memcpy(s.data() + at, &v, 4);
                }
            }
            // The next edit could take a remainder by s.size(), which must not be zero.
            if (s.empty()) break;
        }
        std::vector<unsigned char> copy(s.begin(), s.end());  // exact size, so ASan sees overreads
        UserData out;
        const int r = decodeUserData(copy.empty() ? nullptr : copy.data(),
                                     static_cast<std::int64_t>(copy.size()), out);
        ASSERT_TRUE(r == 0 || r == -1);
        if (r == 0) {
            ++accepted;
            const auto again = encodeUserData(out);
            UserData twice;
            // The comparison is with the data just decoded, not with the sample, since the edits
            // may have changed names or entries in ways the format allows.
            ASSERT_EQ(decodeUserData(again.data(), static_cast<std::int64_t>(again.size()), twice),
                      0);
            EXPECT_TRUE(sameData(out, twice));
            EXPECT_EQ(out.fileSize(), static_cast<std::int64_t>(again.size()));
        }
    }
    EXPECT_GT(accepted, 0);  // edits inside names or locators keep the image sound
}

TEST_F(UserDataStore, FailedSaveChangesNeitherMemoryNorFiles) {
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    const std::string before = readPlainFile(mainPath());

    // The backup cannot be replaced.
    platform::injectFault(platform::FileOp::rename, 1, true);
    EXPECT_EQ(userData.commit(sample()), -1);
    platform::clearFaults();
    // commit() takes over the new data only when the save has succeeded, so memory and disk still
    // agree after a failure.
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(readPlainFile(mainPath()), before);
    EXPECT_EQ(readPlainFile(backupPath()), before);

    // The backup is replaced but the main file is not: the backup is put back.
    platform::injectFault(platform::FileOp::rename, 2, false);
    EXPECT_EQ(userData.commit(sample()), -1);
    platform::clearFaults();
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(readPlainFile(mainPath()), before);
    EXPECT_EQ(readPlainFile(backupPath()), before);

    // A full disk: the write of the temporary file fails half-way.
    platform::injectFault(platform::FileOp::write, 1, true);
    EXPECT_EQ(userData.commit(sample()), -1);
    // save() writes the data already held, so it meets the same full disk without any new data
    // being involved.
    EXPECT_EQ(userData.save(), -1);
    platform::clearFaults();
    EXPECT_EQ(readPlainFile(mainPath()), before);
    EXPECT_EQ(readPlainFile(backupPath()), before);
    for (const auto& e :
         std::filesystem::directory_iterator("user"))  // no temporary file left behind
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // The same object saves normally once the faults are cleared: three failed commits leave
    // nothing behind that blocks a later one.
    EXPECT_EQ(userData.commit(sample()), 0);
    EXPECT_TRUE(sameData(userData.data(), sample()));
    expectBothFilesHold(sample());
}

// Two folders' user data side by side: each saves into its own folder, and a save that
// fails in one leaves the other's data, files and error alone.
TEST_F(UserDataStore, EachFolderKeepsItsOwnDataFilesAndError) {
    const std::string other = dir.path() + "/other";
    std::filesystem::create_directories(other + "/user");
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    UserDataFile second;
    ErrorSlot secondErrors;
    ASSERT_EQ(second.load(other, platform::messages(), secondErrors), 0);
    const std::string before = readPlainFile(mainPath());

    ASSERT_EQ(second.commit(sample()), 0);
    EXPECT_TRUE(sameData(second.data(), sample()));
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(unscrambled(other + "/user/user.dat"), imageOf(sample()));
    EXPECT_EQ(readPlainFile(mainPath()), before);
    EXPECT_EQ(readPlainFile(backupPath()), before);

    // The other folder's backup becomes a folder: its saves fail, this folder's do not.
    std::filesystem::remove(other + "/user/user.dat.bak");
    std::filesystem::create_directory(other + "/user/user.dat.bak");
    EXPECT_EQ(second.commit(UserData{}), -1);
    EXPECT_TRUE(second.lastSaveError().failed());
    // The error names the backup because that is the first of the two files to be replaced.
    EXPECT_EQ(second.lastSaveError().path, other + "/user/user.dat.bak");
    EXPECT_FALSE(userData.lastSaveError().failed());
    EXPECT_TRUE(userData.saveFailureText().empty());
    EXPECT_EQ(userData.commit(sample()), 0);
    expectBothFilesHold(sample());
    // The successful save in the first folder must not clear the error held by the other object.
    EXPECT_TRUE(second.lastSaveError().failed());
}

TEST_F(UserDataStore, UnwritableFolderKeepsTheDataInMemory) {
    platform::injectFault(platform::FileOp::open, 1, true);
    // load() returns 0 although its start-up save fails: the defaults are usable in memory, and
    // the failure shows in the result of a later save().
    EXPECT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
    EXPECT_EQ(names(userData.data()), defaultNames());
    EXPECT_EQ(userData.save(), -1);
    platform::clearFaults();
    EXPECT_FALSE(std::filesystem::exists(mainPath()));
}

}  // namespace
}  // namespace zorvik
