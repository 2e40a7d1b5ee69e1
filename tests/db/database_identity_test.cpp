// A company database's identity: two demo databases of the same size but different seeds
// share their locator file byte for byte, and only the bytes sampled from their data files
// tell them apart; a copy has the same identity; a change in a sampled block is seen.
#include "db/database_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builder/demo_generator.h"
#include "db/database_files.h"
#include "support/temp_dir.h"

namespace zorvik::testing {
namespace {

constexpr int kRecords = 250;

std::string demo(const ScopedTempDir& root, const char* sub, std::uint64_t seed) {
    const std::string dir = root.path() + "/" + sub;
    DemoOptions options;
    options.records = kRecords;
    options.seed = seed;
    options.recordsPerFile = 100;  // three data files
    options.threads = 1;
    std::string error;
    EXPECT_EQ(buildDemoDatabase(dir, options, error), 0) << error;
    return dir;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatabaseIdentity, SeedsOfTheSameSizeDifferOnlyInTheirContent) {
    ScopedTempDir root;
    const std::string seven = demo(root, "seven", 7), eight = demo(root, "eight", 8);
    // What the older identity looked at is the same for both.
    ASSERT_EQ(bytesOf(seven + kLocatorFileTail), bytesOf(eight + kLocatorFileTail));
    const auto a = readDatabaseIdentity(seven), b = readDatabaseIdentity(eight);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->recordCount, static_cast<std::uint32_t>(kRecords));
    EXPECT_EQ(a->locatorChecksum, b->locatorChecksum);
    EXPECT_EQ(a->dataBytes, b->dataBytes);
    EXPECT_NE(a->contentSample, 0u);
    EXPECT_NE(a->contentSample, b->contentSample);
    EXPECT_FALSE(*a == *b);
    EXPECT_NE(contentIdentityText(*a), contentIdentityText(*b));

    // A copy of the folder is the same database.
    const std::string copy = root.path() + "/copy";
    std::filesystem::copy(seven, copy, std::filesystem::copy_options::recursive);
    const auto c = readDatabaseIdentity(copy);
    ASSERT_TRUE(c);
    EXPECT_EQ(*a, *c);
    EXPECT_EQ(contentIdentityText(*a), contentIdentityText(*c));
}

TEST(DatabaseIdentity, AChangedByteInASampledBlockOrAMissingFileIsSeen) {
    ScopedTempDir root;
    const std::string dir = demo(root, "db", 7);
    const auto before = readDatabaseIdentity(dir);
    ASSERT_TRUE(before);
    // The last byte of the last data file lies in its last sampled block.
    const std::string last = dir + "/data/" + demoDataFileName(2);
    {
        std::fstream f(last, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f);
        f.seekg(-1, std::ios::end);
        const char c = static_cast<char>(f.get() ^ 0x5a);
        f.seekp(-1, std::ios::end);
        f.put(c);
    }
    const auto changed = readDatabaseIdentity(dir);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->dataBytes, before->dataBytes);
    EXPECT_NE(changed->contentSample, before->contentSample);

    std::filesystem::remove(last);
    const auto missing = readDatabaseIdentity(dir);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->contentSample, changed->contentSample);
    // Without its description file there is no identity at all.
    std::filesystem::remove(dir + kDescriptionTail);
    EXPECT_FALSE(readDatabaseIdentity(dir).has_value());
}

}  // namespace
}  // namespace zorvik::testing
