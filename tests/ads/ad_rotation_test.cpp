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

const std::string kZorvik = platform::toGbk("[点击查看]Zorvik助您轻松管理数百万客户!");
const std::string kDunmere = platform::toGbk("[点击查看]Dunmere竭诚为千万中小企业服务!");

std::vector<std::string> lineHistory() {
    return platform::recordingFields().history(Field::advertLine);
}

// Rotation driven tick by tick on the test's thread; downloads are only counted.
class AdRotation : public ::testing::Test {
  protected:
    void SetUp() override {
        setAdDownloadLauncher([this] { downloads.fetch_add(1); });
        platform::recordingFields().clear();
        platform::recordingUrlOpener().clear();
        beginAdRotation();
    }
    void TearDown() override { setAdDownloadLauncher(nullptr); }

    std::atomic<int> downloads{0};
};

TEST_F(AdRotation, DefaultImageAlternatesEveryTwentyTicks) {
    EXPECT_TRUE(lineHistory().empty());
    EXPECT_EQ(currentAdUrl(), "");
    runAdTicks(1, platform::fields());  // tick 0, one second after start
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_EQ(currentAdUrl(), platform::settings().makerSite);
    runAdTicks(19, platform::fields());
    EXPECT_EQ(lineHistory().size(), 1u);
    runAdTicks(1, platform::fields());  // tick 20
    runAdTicks(20, platform::fields());
    runAdTicks(20, platform::fields());
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{kDunmere, kZorvik, kDunmere, kZorvik}));
}

TEST_F(AdRotation, DownloadStartsAtTickZeroAndEverySixHundredTicks) {
    runAdTicks(1, platform::fields());
    EXPECT_EQ(downloads.load(), 1);
    runAdTicks(599, platform::fields());
    EXPECT_EQ(downloads.load(), 1);
    runAdTicks(1, platform::fields());  // tick 600
    EXPECT_EQ(downloads.load(), 2);
    runAdTicks(600, platform::fields());
    EXPECT_EQ(downloads.load(), 3);
    EXPECT_EQ(adTick(), 1201);
    EXPECT_EQ(lineHistory().size(), 61u);  // ticks 0, 20, ..., 1200
}

TEST_F(AdRotation, NewImageContinuesFromWhereTheIndexStood) {
    showNextAd(platform::fields());  // index 1 of the default image
    ASSERT_EQ(adIndex(), 1);
    ASSERT_EQ(offerAdImage(composeAdImage({{"http://zero.example", "zero"},
                                           {"http://one.example", "one"},
                                           {"http://two.example", "two"}})),
              0);
    platform::recordingFields().clear();
    for (int i = 0; i < 5; ++i) showNextAd(platform::fields());
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{"two", "zero", "one", "two", "zero"}));
    EXPECT_EQ(currentAdUrl(), "http://zero.example");

    showNextAd(platform::fields());  // index 1
    showNextAd(platform::fields());  // index 2
    ASSERT_EQ(offerAdImage(composeAdImage({{"http://a.example", "a"}, {"http://b.example", "b"}})),
              0);
    showNextAd(platform::fields());  // (2 + 1) mod 2
    EXPECT_EQ(platform::recordingFields().text(Field::advertLine), "b");
    EXPECT_EQ(adIndex(), 1);
}

TEST_F(AdRotation, HiddenAndUnreadableEntriesKeepTheLineAndTheAddress) {
    std::vector<unsigned char> plain = composeAdImage({{"http://zero.example", "zero"},
                                                       {"http://one.example", "one", 0},
                                                       {"http://two.example", "two", 2},
                                                       {"http://three.example", "three"},
                                                       {"http://four.example", "four"}});
    testing::putU32(plain, 8 + 4 * 144 + 8, 0x7FFFFFFFu);  // entry 4's text lies outside
    ASSERT_EQ(offerAdImage(plain), 0);
    showNextAd(platform::fields());  // index 1 of the new image: hidden, nothing shown yet
    EXPECT_TRUE(lineHistory().empty());
    EXPECT_EQ(currentAdUrl(), "");
    showNextAd(platform::fields());  // 2: showFlag 2 is not 1
    showNextAd(platform::fields());  // 3
    EXPECT_EQ(lineHistory(), std::vector<std::string>{"three"});
    EXPECT_EQ(currentAdUrl(), "http://three.example");
    showNextAd(platform::fields());  // 4: unreadable text, skipped like a hidden entry
    EXPECT_EQ(lineHistory(), std::vector<std::string>{"three"});
    EXPECT_EQ(currentAdUrl(), "http://three.example");
    showNextAd(platform::fields());  // 0
    EXPECT_EQ(lineHistory(), (std::vector<std::string>{"three", "zero"}));
    EXPECT_EQ(currentAdUrl(), "http://zero.example");
}

TEST_F(AdRotation, WithoutAnImageTheDefaultIsBuiltFirst) {
    discardCurrentAdImage();
    showNextAd(platform::fields());
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_EQ(currentAdImageBytes(), defaultAdImageBytes());
}

TEST_F(AdRotation, ClickOpensOnlyPlainHttpAddresses) {
    openCurrentAd(platform::urlOpener());  // before the first rotation the address is empty
    EXPECT_TRUE(platform::recordingUrlOpener().opened().empty());

    const struct {
        const char* url;
        bool opened;
    } cases[] = {{"http://shown.example/x", true},  {"https://secure.example", false},
                 {"xhttp://inside.example", false}, {"HTTP://upper.example", false},
                 {" http://space.example", false},  {"http:/one-slash.example", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(offerAdImage(composeAdImage({{c.url, "only"}})), 0);
        showNextAd(platform::fields());
        ASSERT_EQ(currentAdUrl(), c.url);
        platform::recordingUrlOpener().clear();
        openCurrentAd(platform::urlOpener());
        EXPECT_EQ(platform::recordingUrlOpener().opened(),
                  c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
}

// The line's text goes to the window after adLock is released: a window that takes the
// lock while being written (as the GUI thread may) must find it free.
TEST_F(AdRotation, LineIsWrittenAfterTheLockIsReleased) {
    struct LockProbingFields : platform::RecordingWindowFields {
        void setText(Field f, const std::string& text) override {
            const bool free = adLock().try_lock();
            if (free) adLock().unlock();
            lockWasFree = lockWasFree && free;
            RecordingWindowFields::setText(f, text);
        }
        bool lockWasFree = true;
    } probe;
    platform::setWindowFields(&probe);
    showNextAd(platform::fields());
    showNextAd(platform::fields());
    platform::setWindowFields(nullptr);
    EXPECT_EQ(probe.history(Field::advertLine), (std::vector<std::string>{kDunmere, kZorvik}));
    EXPECT_TRUE(probe.lockWasFree);
}

TEST(AdRotationThread, FirstRotationComesOneSecondAfterStartAndStopIsPrompt) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> downloads{0};
    setAdDownloadLauncher([&] { downloads.fetch_add(1); });
    platform::recordingFields().clear();
    const auto started = Clock::now();
    EXPECT_EQ(startAdThread(platform::fields()), 0);
    EXPECT_EQ(startAdThread(platform::fields()), 0);  // already running: nothing more
    while (lineHistory().empty() && Clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto shownAfter = Clock::now() - started;
    EXPECT_EQ(lineHistory(), std::vector<std::string>{kDunmere});
    EXPECT_GE(shownAfter, std::chrono::milliseconds(950));
    EXPECT_LT(shownAfter, std::chrono::seconds(3));
    EXPECT_EQ(downloads.load(), 1);

    const auto stopping = Clock::now();
    stopAdThread();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(500));
    EXPECT_LT(adTick(), 3);
    stopAdThread();  // twice is harmless
    setAdDownloadLauncher(nullptr);
}

}  // namespace
}  // namespace zorvik
