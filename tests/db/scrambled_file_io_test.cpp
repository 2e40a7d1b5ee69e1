/*
 * Checks the scrambled file helpers against real files named relative to a temporary folder. Files
 * are laid down or inspected through the plain helpers, so the tests see the bytes as they lie on
 * disk, while the scrambled calls must give back the original text. The later tests cover the
 * in-memory scrambling, the recursive listing and the bounded text search, whose results are plain
 * return values.
 */
#include "db/scrambled_file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::ScopedTempDir;
using testing::writePlainFile;

TEST(ScrambledFileIo, WholeReadOfEmptyOrMissingFileFails) {
    ScopedTempDir dir;
    writePlainFile("empty", "");
    // Preset to 7 so that the -1 below can only come from the call; an empty file and a missing
    // one give the same result.
    std::int64_t size = 7;
    EXPECT_EQ(readWholeScrambled("empty", size), nullptr);
    EXPECT_EQ(size, -1);
    size = 7;
    EXPECT_EQ(readWholeScrambled("missing", size), nullptr);
    EXPECT_EQ(size, -1);
}

TEST(ScrambledFileIo, ScrambledWriteRoundTripsAndLeavesCallerBufferPlain) {
    ScopedTempDir dir;
    std::string data = "plain bytes \x01\x02";
    const std::string copy = data;
    ASSERT_TRUE(writeWholeScrambled("f", data.data(), static_cast<std::int64_t>(data.size())));
    EXPECT_EQ(data, copy);
    const std::string onDisk = testing::readPlainFile("f");
    // Scrambling keeps the length, so an offset in the plain text is the same offset in the file.
    ASSERT_EQ(onDisk.size(), data.size());
    EXPECT_NE(onDisk, data);
    std::int64_t size = 0;
    HeapBytes back = readWholeScrambled("f", size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.get()), size), data);
}

TEST(ScrambledFileIo, PartReadsInsideOverlappingAndPastTheEnd) {
    ScopedTempDir dir;
    std::string data = "0123456789";
    writeWholeScrambled("f", data.data(), 10);
    char buf[8] = {};
    EXPECT_EQ(readPartScrambled("f", 2, 3, buf), 0);
    EXPECT_EQ(std::string(buf, 3), "234");
    // Bytes 8 and 9 exist, 10 and 11 do not: the call still returns 0, so success does not mean
    // the whole length arrived. An offset equal to the size, 10 here, fails.
    char over[8] = {};
    EXPECT_EQ(readFilePart("f", 8, 4, over, false), 0);  // overlaps the end
    EXPECT_EQ(std::string(over, 2),
              testing::readPlainFile("f").substr(8, 2));  // plain read: scrambled bytes
    char past[4] = {};
    EXPECT_EQ(readPartScrambled("f", 10, 4, past), -1);
    EXPECT_EQ(readPartScrambled("missing", 0, 4, past), -1);
}

TEST(ScrambledFileIo, AppendAndSizes) {
    ScopedTempDir dir;
    // A missing file has size 0, just like an empty one; fileExists tells them apart, with 0 for
    // present and -1 for absent, so its result is no boolean.
    EXPECT_EQ(getFileSize("missing"), 0);
    EXPECT_EQ(fileExists("missing"), -1);
    ASSERT_TRUE(appendScrambled("j", "abc", 3));
    ASSERT_TRUE(appendScrambled("j", "de", 2));
    EXPECT_EQ(getFileSize("j"), 5);
    EXPECT_EQ(fileExists("j"), 0);
    // One read across the seam of the two appends has to unscramble both pieces.
    char buf[5];
    ASSERT_EQ(readPartScrambled("j", 0, 5, buf), 0);
    EXPECT_EQ(std::string(buf, 5), "abcde");
}

TEST(ScrambledFileIo, ScrambleBufferIsItsOwnInverse) {
    unsigned char b[3] = {1, 2, 3};
    EXPECT_EQ(scrambleBuffer(b, 3), 3);
    EXPECT_NE(b[0], 1);
    scrambleBuffer(b, 3);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(scrambleBuffer(b, 0), 0);
    EXPECT_EQ(scrambleBuffer(b, -4), 0);
}

TEST(ScrambledFileIo, RecursiveListingAndFileNames) {
    ScopedTempDir dir;
    writePlainFile("d/a.dat", "x");
    writePlainFile("d/sub/b", "x");
    writePlainFile("d/sub/deeper/c.txt", "x");
    std::vector<std::string> found;
    listFilesRecursive(dir.path() + "/d/*.*", found);
    // Sorted because directory order is not fixed. The pattern *.* also has to match b, which has
    // no dot.
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], dir.path() + "/d/a.dat");
    EXPECT_EQ(found[1], dir.path() + "/d/sub/b");
    EXPECT_EQ(found[2], dir.path() + "/d/sub/deeper/c.txt");
    std::vector<std::string> trailing;
    listFilesRecursive(dir.path() + "/d//*.*", trailing);
    for (const auto& f : trailing) EXPECT_EQ(f.find("//sub"), std::string::npos) << f;
    EXPECT_EQ(fileNameOf("/a/b/c.dat"), "c.dat");
    EXPECT_EQ(fileNameOf("plain"), "plain");
}

TEST(ScrambledFileIo, FindTextLimitsAndTerminator) {
    const char text[] = "abcdefabc";
    EXPECT_EQ(findText(text, 9, "def", 3), 3);
    EXPECT_EQ(findText(text, 3, "def", 3), -1);  // start positions 0..2 only
    EXPECT_EQ(findText(text, 9, "bcx", 3), -1);  // text ends before it fits
    EXPECT_EQ(findText(text, 9, "abc", 3), 0);
    EXPECT_EQ(findText(text, 9, "", 0), 0);  // empty pattern on non-empty text
    // A limit beyond the text is allowed, since the terminator ends the search: with no start
    // position left, even an empty pattern is not found.
    EXPECT_EQ(findText("", 9, "", 0), -1);
    EXPECT_EQ(findText("xyz", 9, "Z", 1), -1);  // case-sensitive
}

}  // namespace
}  // namespace zorvik
