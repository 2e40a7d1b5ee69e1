/*
 * Checks which advertisement text reaches the window's line, which address goes with it and when a
 * download is launched. Most tests step an AdvertRotation on their own thread, either by whole
 * ticks with runTicks or by single rotations with showNext, while the last one runs the real
 * thread against the clock. Results are read back from recorders shared by the whole program, so
 * they are cleared before a count or history is compared. Replacement images pass through
 * offerAdImage, which scrambles them as a download would arrive.
 */
#include "ads/ad_rotation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ads/ad_image.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "support/ad_images.h"

namespace zorvik {
namespace {

using platform::Field;
using testing::composeAdImage;
using testing::offerAdImage;

// Entry 0 of the default image; kDunmere is entry 1. The index moves on before an entry is shown,
// so a fresh rotation starts with kDunmere. Both are converted to GBK because the recorded line is
// compared byte for byte.
const std::string kZorvik = platform::toGbk("[点击查看]Zorvik助您轻松管理数百万客户!");
const std::string kDunmere = platform::toGbk("[点击查看]Dunmere竭诚为千万中小企业服务!");

// One element per text written since the last clear(), so an entry that is passed over shows as a
// history that has not grown.
std::vector<std::string> lineHistory() {
    return platform::recordingFields().history(Field::advertLine);
}

// Rotation driven tick by tick on the test's thread; downloads are only counted.
class AdRotation : public ::testing::Test {
  protected:
    // The launcher must be replaced before the first tick, since tick 0 already launches a
    // download.
    void SetUp() override {
        ads.setDownloadLauncher([this] { downloads.fetch_add(1); });
        platform::recordingFields().clear();
        platform::recordingUrlOpener().clear();
        ads.beginRotation();
    }

    // Declared before ads so that it is destroyed after it: the launcher stored in ads increments
    // this counter.
    std::atomic<int> downloads{0};
    AdvertRotation ads;
};

TEST_F(AdRotation, DefaultImageAlternatesEveryTwentyTicks) {
    EXPECT_TRUE(lineHistory().empty());
    EXPECT_EQ(ads.currentUrl(), "");
    ads.runTicks(1, platform::fields());  // tick 0, one second after start
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_EQ(ads.currentUrl(), platform::settings().makerSite);
    // Ticks 1 to 19: none is a multiple of 20, so the line stays as it is.
    ads.runTicks(19, platform::fields());
    EXPECT_EQ(lineHistory().size(), 1u);
    ads.runTicks(1, platform::fields());  // tick 20
    ads.runTicks(20, platform::fields());
    ads.runTicks(20, platform::fields());
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{kDunmere, kZorvik, kDunmere, kZorvik}));
}

TEST_F(AdRotation, DownloadStartsAtTickZeroAndEverySixHundredTicks) {
    ads.runTicks(1, platform::fields());
    EXPECT_EQ(downloads.load(), 1);
    // Ticks 1 to 599, ending just short of the next download.
    ads.runTicks(599, platform::fields());
    EXPECT_EQ(downloads.load(), 1);
    ads.runTicks(1, platform::fields());  // tick 600
    EXPECT_EQ(downloads.load(), 2);
    ads.runTicks(600, platform::fields());
    EXPECT_EQ(downloads.load(), 3);
    // 1 + 599 + 1 + 600 ticks have run, numbered 0 to 1200, so tick() is already one past the
    // last. Downloads fell on 0, 600 and 1200.
    EXPECT_EQ(ads.tick(), 1201);
    EXPECT_EQ(lineHistory().size(), 61u);  // ticks 0, 20, ..., 1200
}

TEST_F(AdRotation, NewImageContinuesFromWhereTheIndexStood) {
    ads.showNext(platform::fields());  // index 1 of the default image
    ASSERT_EQ(ads.index(), 1);
    ASSERT_EQ(offerAdImage(ads.image(), composeAdImage({{"http://zero.example", "zero"},
                                                        {"http://one.example", "one"},
                                                        {"http://two.example", "two"}})),
              0);
    platform::recordingFields().clear();
    // The index stays at 1 when the image changes, so the first step gives (1 + 1) mod 3 = 2, then
    // 0, 1, 2, 0.
    for (int i = 0; i < 5; ++i) ads.showNext(platform::fields());
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{"two", "zero", "one", "two", "zero"}));
    EXPECT_EQ(ads.currentUrl(), "http://zero.example");

    ads.showNext(platform::fields());  // index 1
    // Leaves the index at 2, which the two-entry image offered next does not have; the step must
    // wrap by the new image's count.
    ads.showNext(platform::fields());  // index 2
    ASSERT_EQ(offerAdImage(ads.image(),
                           composeAdImage({{"http://a.example", "a"}, {"http://b.example", "b"}})),
              0);
    ads.showNext(platform::fields());  // (2 + 1) mod 2
    EXPECT_EQ(platform::recordingFields().text(Field::advertLine), "b");
    EXPECT_EQ(ads.index(), 1);
}

TEST_F(AdRotation, HiddenAndUnreadableEntriesKeepTheLineAndTheAddress) {
    std::vector<unsigned char> plain = composeAdImage({{"http://zero.example", "zero"},
                                                       {"http://one.example", "one", 0},
                                                       {"http://two.example", "two", 2},
                                                       {"http://three.example", "three"},
                                                       {"http://four.example", "four"}});
    // The header takes 8 bytes and each entry 144, with the text offset 8 bytes into the entry: 8
    // + 576 + 8 = 592. The image is still accepted, because one bad text offset costs only its own
    // entry.
    testing::putU32(plain, 8 + 4 * 144 + 8, 0x7FFFFFFFu);  // entry 4's text lies outside
    ASSERT_EQ(offerAdImage(ads.image(), plain), 0);
    ads.showNext(platform::fields());  // index 1 of the new image: hidden, nothing shown yet
    EXPECT_TRUE(lineHistory().empty());
    EXPECT_EQ(ads.currentUrl(), "");
    // Each call moves the index by exactly one, even onto a hidden entry; it does not run ahead to
    // the next visible one.
    ads.showNext(platform::fields());  // 2: showFlag 2 is not 1
    ads.showNext(platform::fields());  // 3
    EXPECT_EQ(lineHistory(), std::vector<std::string>{"three"});
    EXPECT_EQ(ads.currentUrl(), "http://three.example");
    ads.showNext(platform::fields());  // 4: unreadable text, skipped like a hidden entry
    EXPECT_EQ(lineHistory(), std::vector<std::string>{"three"});
    // The address stays with the text still on display, so a click leads where the visible line
    // says.
    EXPECT_EQ(ads.currentUrl(), "http://three.example");
    ads.showNext(platform::fields());  // 0
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{"three", "zero"}));
    EXPECT_EQ(ads.currentUrl(), "http://zero.example");
}

TEST_F(AdRotation, WithoutAnImageTheDefaultIsBuiltFirst) {
    ads.image().discardCurrentAdImage();
    ads.showNext(platform::fields());
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_EQ(ads.image().currentAdImageBytes(), defaultAdImageBytes());
}

TEST_F(AdRotation, ClickOpensOnlyPlainHttpAddresses) {
    ads.openCurrent(platform::urlOpener());  // before the first rotation the address is empty
    EXPECT_TRUE(platform::recordingUrlOpener().opened().empty());

    const struct {
        const char* url;
        bool opened;
    } cases[] = {{"http://shown.example/x", true},  {"https://secure.example", false},
                 {"xhttp://inside.example", false}, {"HTTP://upper.example", false},
                 {" http://space.example", false},  {"http:/one-slash.example", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // With a single entry the index is always (0 + 1) mod 1 = 0, so each case shows its own
        // address.
        ASSERT_EQ(offerAdImage(ads.image(), composeAdImage({{c.url, "only"}})), 0);
        ads.showNext(platform::fields());
        ASSERT_EQ(ads.currentUrl(), c.url);
        platform::recordingUrlOpener().clear();
        ads.openCurrent(platform::urlOpener());
        EXPECT_EQ(platform::recordingUrlOpener().opened(),
                  c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
}

// The line's text goes to the window after the image's adLock is released: a window that takes the
// lock while being written (as the GUI thread may) must find it free.
TEST_F(AdRotation, LineIsWrittenAfterTheLockIsReleased) {
    struct LockProbingFields : platform::RecordingWindowFields {
        explicit LockProbingFields(std::mutex& lock) : lock(lock) {}
        void setText(Field f, const std::string& text) override {
            const bool free = lock.try_lock();
            if (free) lock.unlock();
            // Accumulates over all writes, so one write under the lock keeps the result false.
            lockWasFree = lockWasFree && free;
            RecordingWindowFields::setText(f, text);
        }
        std::mutex& lock;
        bool lockWasFree = true;
    } probe(ads.image().adLock());
    platform::setWindowFields(&probe);
    ads.showNext(platform::fields());
    ads.showNext(platform::fields());
    // Must run before probe goes out of scope, so no ASSERT that could return early belongs
    // between the two setWindowFields calls.
    platform::setWindowFields(nullptr);
    // Also proves that setText ran twice; without a write, lockWasFree would merely keep its
    // initial true.
    EXPECT_EQ(probe.history(Field::advertLine), (std::vector<std::string>{kDunmere, kZorvik}));
    EXPECT_TRUE(probe.lockWasFree);
}

TEST(AdRotationThread, FirstRotationComesOneSecondAfterStartAndStopIsPrompt) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> downloads{0};
    AdvertRotation ads;
    ads.setDownloadLauncher([&] { downloads.fetch_add(1); });
    platform::recordingFields().clear();
    const auto started = Clock::now();
    EXPECT_EQ(ads.start(platform::fields()), 0);
    EXPECT_EQ(ads.start(platform::fields()), 0);  // already running: nothing more
    // The five-second limit turns a rotation that never shows anything into a failed check instead
    // of a hang.
    while (lineHistory().empty() && Clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto shownAfter = Clock::now() - started;
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_GE(shownAfter, std::chrono::milliseconds(950));
    EXPECT_LT(shownAfter, std::chrono::seconds(3));
    EXPECT_EQ(downloads.load(), 1);

    const auto stopping = Clock::now();
    ads.stop();
    // Well under the one-second tick, so stop() cannot be waiting for the thread to sleep its tick
    // out.
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(500));
    EXPECT_LT(ads.tick(), 3);
    ads.stop();  // twice is harmless
}

}  // namespace
}  // namespace zorvik
