/*
 * Checks the advertisement image, one block of bytes made of an 8-byte header (size, count),
 * 144-byte entries and the texts they point to by offset. Built-in images are compared with ones
 * composed independently. Received bodies are unscrambled, checked for size and count and then
 * made current, or refused with the current image kept. Entries are checked when they are read,
 * not when the image is accepted, so a bad offset shows up there. Counting and reading entries
 * need the image's lock held by the caller.
 */
#include "ads/ad_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/ad_images.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::composeAdImage;
using testing::offerAdImage;
using testing::TestAd;

// Copies the four bytes, as the offset need not be aligned for a 32-bit read. The caller must keep
// at + 4 within the vector; nothing is checked here.
std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(AdImage, DefaultAndBuilderImagesByteForByte) {
    // Taken from the settings and not written out, because the site can be set from outside and
    // the images carry whatever it is.
    const std::string site = platform::settings().makerSite;
    const std::vector<unsigned char> def = defaultAdImageBytes();
    EXPECT_EQ(def, composeAdImage({{site, "[点击查看]Zorvik助您轻松管理数百万客户!"},
                                   {site, "[点击查看]Dunmere竭诚为千万中小企业服务!"}}));
    // The numbers follow from the layout: the header and two entries take 8 + 2 * 144 = 296 bytes,
    // where the first text starts. Each text has 128 bytes, so the second starts at 424 and the
    // image ends at 552.
    ASSERT_EQ(def.size(), 552u);
    EXPECT_EQ(u32At(def, 0), 552u);
    EXPECT_EQ(u32At(def, 4), 2u);
    EXPECT_EQ(u32At(def, 8 + 8), 296u);
    EXPECT_EQ(u32At(def, 8 + 144 + 8), 424u);

    const std::vector<unsigned char> builder = builderAdImageBytes();
    EXPECT_EQ(builder, composeAdImage({{site, "[点击查看]Zorvik助您轻松管理数百万客户!!"},
                                       {site, "[点击查看]Dunmere竭诚为千万中小企业服务!"},
                                       {site, "[点击查看]88001数据库包含5076178条公司记录!"}}));
    // With three entries the texts start at 8 + 3 * 144 = 440, then 568 and 696, and the image
    // ends at 696 + 128 = 824.
    ASSERT_EQ(builder.size(), 824u);
    EXPECT_EQ(u32At(builder, 0), 824u);
    EXPECT_EQ(u32At(builder, 4), 3u);
    EXPECT_EQ(u32At(builder, 8 + 8), 440u);
    EXPECT_EQ(u32At(builder, 8 + 144 + 8), 568u);
    EXPECT_EQ(u32At(builder, 8 + 288 + 8), 696u);
}

TEST(AdImage, BuildDefaultMakesItCurrent) {
    CurrentAdImage image;
    // Starts from no image, so what is current afterwards can come only from the build, which
    // returns its number of entries.
    image.discardCurrentAdImage();
    EXPECT_EQ(image.buildDefaultAdImage(), 2);
    EXPECT_EQ(image.currentAdImageBytes(), defaultAdImageBytes());
}

TEST(AdImage, BodyWhoseFirstWordIsItsLengthAndCountOneIsAccepted) {
    CurrentAdImage image;
    image.buildDefaultAdImage();
    const std::vector<unsigned char> plain = composeAdImage({{"http://a.example", "one"}});
    std::vector<unsigned char> wire = testing::scrambledForWire(plain);
    // If scrambling changed nothing, the check that the buffer was unscrambled in place would pass
    // without any work done.
    ASSERT_NE(wire, plain);
    EXPECT_EQ(image.acceptAdImage(wire.data(), wire.size()), 0);
    EXPECT_EQ(wire, plain) << "the received buffer is unscrambled in place";
    EXPECT_EQ(image.currentAdImageBytes(), plain);
    // Taken after acceptAdImage has returned, for the count alone; the function called next
    // expects its caller to hold it.
    std::lock_guard lock(image.adLock());
    EXPECT_EQ(image.currentAdCountLocked(), 1u);
}

TEST(AdImage, UnacceptableBodiesLeaveTheCurrentImage) {
    CurrentAdImage image;
    const std::vector<unsigned char> good = composeAdImage({{"http://a.example", "one"}});
    std::vector<unsigned char> longer = good;
    longer.push_back(0);  // imageSize names one byte less than arrived
    std::vector<unsigned char> zeroCount = good;
    testing::putU32(zeroCount, 4, 0);
    // The first word, 5, equals the length, so the size check alone would let this body pass. The
    // count would need bytes 4 to 7, of which only byte 4 exists.
    const std::vector<unsigned char> shortHeader = {5, 0, 0, 0, 1};  // 5 bytes, "count" 1
    const std::vector<unsigned char> empty;
    const struct {
        const char* name;
        const std::vector<unsigned char>* body;
    } cases[] = {{"length differs from imageSize", &longer},
                 {"adCount 0", &zeroCount},
                 {"shorter than the header", &shortHeader},
                 {"empty", &empty}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one wrongly accepted body does not make the following
        // cases fail too.
        image.buildDefaultAdImage();
        EXPECT_EQ(offerAdImage(image, *c.body), -1);
        EXPECT_EQ(image.currentAdImageBytes(), defaultAdImageBytes());
    }
    EXPECT_EQ(image.acceptAdImage(nullptr, 0), -1);
}

TEST(AdImage, BuildAdFileWritesScrambledFileAndKeepsMemoryPlain) {
    CurrentAdImage image;
    testing::ScopedTempDir dir;
    // The relative path lands in the temporary folder, which is the current directory while dir
    // lives; buildAdFile is handed the same folder below.
    std::filesystem::create_directory("config");
    platform::recordingMessages().clear();
    image.buildDefaultAdImage();
    EXPECT_EQ(buildAdFile(image, platform::currentDirectory(), platform::messages()), 0);
    EXPECT_EQ(platform::recordingMessages().messages(), std::vector<std::string>{"done"});
    // The builder's image has replaced the default one in memory, in plain form although the file
    // is scrambled.
    EXPECT_EQ(image.currentAdImageBytes(), builderAdImageBytes());

    const std::string onDisk = testing::readPlainFile(dir.path() + "/config/AdInfo");
    ASSERT_EQ(onDisk.size(), 824u);
    std::vector<unsigned char> bytes(onDisk.begin(), onDisk.end());
    // With equal keys the check below could not tell which of the two the file was written with.
    ASSERT_NE(platform::settings().adKey, platform::settings().fileKey);
    // XOR with the same key undoes itself, so this turns the file back into the plain image.
    xorBytes(bytes.data(), bytes.size(), platform::settings().adKey);
    EXPECT_EQ(bytes, builderAdImageBytes()) << "scrambled with the advertisement key";
}

TEST(AdImage, BuildAdFileWithoutConfigFolderSkipsTheFileSilently) {
    CurrentAdImage image;
    testing::ScopedTempDir dir;
    platform::recordingMessages().clear();
    // The missing folder is not reported: the result is 0 and the message "done", just as when the
    // file is written.
    EXPECT_EQ(buildAdFile(image, platform::currentDirectory(), platform::messages()), 0);
    EXPECT_FALSE(std::filesystem::exists("config/AdInfo"));
    EXPECT_EQ(platform::recordingMessages().messages(), std::vector<std::string>{"done"});
    EXPECT_EQ(image.currentAdImageBytes(), builderAdImageBytes());
}

// An accepted image is only checked for its size and count; entries that reach outside
// it are never read past its end (the current image is a heap block of exactly
// imageSize bytes, so AddressSanitizer would see any over-read).
TEST(AdImage, EntriesReachingOutsideTheImageAreUnreadable) {
    CurrentAdImage image;
    using Mutate = void (*)(std::vector<unsigned char>&);
    const struct {
        const char* name;
        Mutate mutate;
        bool secondReadable;
        // Indexes below the claimed count whose entry does not fit. Entry 3 would take bytes 440
        // to 584 of a 552-byte image. Entry 2 is left out: its bytes, 296 to 440, lie inside the
        // image, over the texts.
        std::vector<std::uint64_t> unreadable;
    } cases[] = {
        {"count names more entries than fit",
         [](std::vector<unsigned char>& b) { testing::putU32(b, 4, 4); },
         true,
         {3}},
        {"count near 2^32",
         [](std::vector<unsigned char>& b) { testing::putU32(b, 4, 0xFFFFFFFFu); },
         true,
         {3, 0xFFFFFFFEu}},
        {"textOffset at imageSize",
         [](std::vector<unsigned char>& b) { testing::putU32(b, 8 + 144 + 8, u32At(b, 0)); },
         false,
         {}},
        {"textOffset far outside",
         [](std::vector<unsigned char>& b) { testing::putU32(b, 8 + 144 + 8, 0xFFFFFFF0u); },
         false,
         {}},
        {"text without terminator",
         [](std::vector<unsigned char>& b) {
             const std::uint32_t at = u32At(b, 8 + 144 + 8);
             // Overwrites everything from the second text to the end of the image, so a search for
             // the terminating zero finds none before the block ends.
             std::memset(b.data() + at, 'x', b.size() - at);
         },
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> plain =
            composeAdImage({{"http://a.example", "first"}, {"http://b.example", "second"}});
        c.mutate(plain);
        // Accepted despite the damage, because the size word still matches and the count is not 0.
        ASSERT_EQ(offerAdImage(image, plain), 0);
        std::lock_guard lock(image.adLock());
        AdEntry entry;
        std::string text;
        // One bad entry must not spoil the others: the first stays readable in every case.
        ASSERT_TRUE(image.readCurrentAdEntryLocked(0, entry, text));
        EXPECT_EQ(text, "first");
        EXPECT_STREQ(entry.url, "http://a.example");
        // A failed read must leave the caller's text as it was, which the marker shows.
        text = "untouched";
        EXPECT_EQ(image.readCurrentAdEntryLocked(1, entry, text), c.secondReadable);
        EXPECT_EQ(text, c.secondReadable ? "second" : "untouched");
        for (std::uint64_t i : c.unreadable) {
            EXPECT_FALSE(image.readCurrentAdEntryLocked(i, entry, text)) << "entry " << i;
        }
    }
}

}  // namespace
}  // namespace zorvik
