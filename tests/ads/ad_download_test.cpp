// The download against real peers on loopback port 80: nginx serving the advertisement
// page, a server that never answers and one that trickles. Every suite here is named
// AdServer*, which the build runs one at a time (they share port 80).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "ads/ad_image.h"
#include "ads/ad_rotation.h"
#include "ads/http_get.h"
#include "platform/ui_port.h"
#include "support/ad_images.h"
#include "support/loopback_servers.h"
#include "support/wait_for.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Field;
using testing::asString;
using testing::composeAdImage;
using testing::scrambledForWire;

// The maker's site points at loopback for the whole program (read once, at first use).
[[maybe_unused]] const int kSiteOnLoopback = setenv("ZORVIK_MAKER_SITE", "http://127.0.0.1", 1);

// Three ads with short, distinct texts, so that a shown line tells which entry it came from and a
// comparison of the bytes cannot be met by the default image.
const std::vector<unsigned char> kThreeAds = composeAdImage({{"http://zero.example", "zero"},
                                                             {"http://one.example", "one"},
                                                             {"http://two.example", "two"}});

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: called
// from a helper it would leave the helper and let the test go on. The do/while makes it one
// statement that takes a semicolon.
#define REQUIRE_PORT_80()                                                                    \
    do {                                                                                     \
        if (!testing::mayBindPort80())                                                       \
            GTEST_SKIP() << "not root: port 80 of loopback cannot be bound, download tests " \
                            "skipped";                                                       \
    } while (0)

// Gives each test a running nginx and a rotation whose thread is not started, so that a test calls
// download() and showNext() itself, in an order it controls. Tests that need a peer other than
// nginx are plain TESTs, as nginx would occupy the address they listen on.
class AdServer : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PORT_80();
        std::string error;
        ASSERT_TRUE(nginx.start(error)) << "cannot start nginx on 127.0.0.1:80: " << error;
        // The recorded fields are shared by the whole program; without clearing them, lines shown
        // by an earlier test would appear in the history compared here.
        platform::recordingFields().clear();
        ads.beginRotation();
    }

    // Members are built in this order and destroyed in reverse, so the port lock is there before
    // nginx and goes after it.
    testing::Port80Lock lock;
    testing::NginxAdServer nginx;
    AdvertRotation ads;  // stopped before the server goes
};

using testing::waitFor;

TEST_F(AdServer, GoodImageIsAcceptedAndRotates) {
    // The page holds the scrambled form, as on the wire; download() has to unscramble it before
    // the bytes can equal the plain image.
    nginx.setAdPage(asString(scrambledForWire(kThreeAds)));
    EXPECT_EQ(ads.download(), 0);
    EXPECT_EQ(ads.image().currentAdImageBytes(), kThreeAds);
    // Each call moves on before it shows: from entry 0 the three calls show entries 1, 2 and 0,
    // hence "one", "two", "zero" and not the order of the image.
    ads.showNext(platform::fields());
    ads.showNext(platform::fields());
    ads.showNext(platform::fields());
    EXPECT_EQ(platform::recordingFields().history(Field::advertLine),
              (std::vector<std::string>{"one", "two", "zero"}));
    // The address belongs to the line shown last, which is entry 0 again after the wrap.
    EXPECT_EQ(ads.currentUrl(), "http://zero.example");
}

TEST_F(AdServer, RequestIsHttp10GetWithTheProgramsHeaders) {
    nginx.setAdPage(asString(scrambledForWire(kThreeAds)));
    ASSERT_EQ(ads.download(), 0);
    const std::vector<std::string> log = nginx.accessLog(1);
    ASSERT_EQ(log.size(), 1u);
    // One log line joins the request line, the header values and the status with bars, so this
    // comparison covers a missing header, a changed value and a wrong protocol version alike.
    EXPECT_EQ(log[0], std::string("GET /client/adfile.html HTTP/1.0|") + kAdUserAgent +
                          "|*/*|zh-cn|application/x-www-form-urlencoded|200");
}

TEST_F(AdServer, UnacceptableBodiesLeaveTheCurrentImage) {
    std::vector<unsigned char> wrongLength = kThreeAds;
    // Word 0 of an image is its size and the word at byte 4 its number of entries. Here the size
    // is one less than the bytes sent, while in the next case the size is right and the count is
    // 0.
    testing::putU32(wrongLength, 0, static_cast<std::uint32_t>(kThreeAds.size() - 1));
    std::vector<unsigned char> zeroCount = kThreeAds;
    testing::putU32(zeroCount, 4, 0);
    // A real image of 600,000 bytes: only 512,000 arrive, so its imageSize does not match.
    std::vector<unsigned char> oversized(600000, 0);
    std::copy(kThreeAds.begin(), kThreeAds.end(), oversized.begin());
    testing::putU32(oversized, 0, 600000);
    const struct {
        const char* name;
        std::vector<unsigned char> plainBody;
        bool servePage;
    } cases[] = {{"wrong length", wrongLength, true},
                 {"zero count", zeroCount, true},
                 {"empty body", {}, true},
                 {"error page (404)", {}, false},
                 {"body larger than the buffer", oversized, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.servePage) {
            // An empty plain body still gives a page, so that case is answered with a body of no
            // bytes, unlike the removed page below.
            nginx.setAdPage(asString(scrambledForWire(c.plainBody)));
        } else {
            // httpGet does not look at the status, so the 404 page comes back as an ordinary body;
            // it is turned down because it is no valid image.
            nginx.removeAdPage();
        }
        // One rotation serves all five cases: as long as none is accepted, the default image is
        // still current when the next begins.
        EXPECT_EQ(ads.download(), -1);
        EXPECT_EQ(ads.image().currentAdImageBytes(), defaultAdImageBytes());
    }
    // Without this count a failed connection would also give -1 and the cases would pass without
    // testing the body. The log is in the order of the cases, so index 3 is the error page.
    const std::vector<std::string> log = nginx.accessLog(5);
    ASSERT_EQ(log.size(), 5u) << "every case reached the server";
    EXPECT_NE(log[3].find("|404"), std::string::npos) << log[3];
}

TEST_F(AdServer, ReadsNeverBeyondTheBuffer) {
    std::string body(600000, '\0');
    // The letters repeat every 26 bytes, so a lost or shifted piece shows in the comparison. They
    // also never equal 0xEE, the filling of the guard area behind the buffer.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    nginx.setAdPage(body);
    // Both capacities are smaller than the body. A full buffer is a success: the result is 0 and
    // the length is the capacity, with the rest of the body dropped.
    for (std::size_t capacity : {kAdReceiveCapacity, std::size_t{100}}) {
        SCOPED_TRACE(capacity);
        std::vector<unsigned char> buffer(capacity + 4096, 0xEE);
        // A value that is neither capacity, so the check below fails if httpGet does not write the
        // length.
        std::size_t length = 12345;
        ASSERT_EQ(httpGet("http://127.0.0.1/client/adfile.html", buffer.data(), capacity, &length),
                  0);
        EXPECT_EQ(length, capacity);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + capacity), body.substr(0, capacity));
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + capacity, buffer.end()),
                  std::vector<unsigned char>(4096, 0xEE));
    }
}

// Only host and path of the address count: port 8080 and https on 443 both end as plain HTTP on
// port 80, where nginx listens. The two log entries show that both requests got there.
TEST_F(AdServer, AddressWithAnotherPortOrSchemeStillReachesPort80) {
    nginx.setAdPage("page body");
    for (const char* address :
         {"http://127.0.0.1:8080/client/adfile.html", "https://127.0.0.1:443/client/adfile.html"}) {
        SCOPED_TRACE(address);
        unsigned char buffer[64] = {};
        std::size_t length = 0;
        ASSERT_EQ(httpGet(address, buffer, sizeof buffer, &length), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "page body");
    }
    EXPECT_EQ(nginx.accessLog(2).size(), 2u);
}

TEST_F(AdServer, RedirectIsNotFollowedAndStatusIsNotExamined) {
    nginx.setAdPage("the page");
    unsigned char buffer[4096] = {};
    std::size_t length = 0;
    ASSERT_EQ(httpGet("http://127.0.0.1/client/moved.html", buffer, sizeof buffer, &length), 0);
    const std::string body(reinterpret_cast<char*>(buffer), length);
    // Following the redirect would bring the text of the page; what must come back is the body of
    // the 302 answer itself, with result 0. The single log entry also rules out a second request
    // whose answer was dropped.
    EXPECT_EQ(body.find("the page"), std::string::npos);
    EXPECT_NE(body.find("302"), std::string::npos) << body;
    const std::vector<std::string> log = nginx.accessLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("GET /client/moved.html HTTP/1.0|", 0), 0u) << log[0];
}

TEST_F(AdServer, MissingArgumentsAndNoServerFail) {
    unsigned char buffer[16];
    // A failed call must leave the length alone, so the 7 has to survive all the calls below,
    // including the one that gets as far as connecting.
    std::size_t length = 7;
    EXPECT_EQ(httpGet(nullptr, buffer, sizeof buffer, &length), -1);
    EXPECT_EQ(httpGet("http://127.0.0.1/", nullptr, sizeof buffer, &length), -1);
    EXPECT_EQ(httpGet("http://127.0.0.1/", buffer, sizeof buffer, nullptr), -1);
    // An address with a scheme but no host is turned down like a missing argument.
    EXPECT_EQ(httpGet("http://", buffer, sizeof buffer, &length), -1);
    EXPECT_EQ(httpGet("http://127.0.0.9/", buffer, sizeof buffer, &length), -1);  // refused
    EXPECT_EQ(length, 7u);
}

// The rotation thread's first tick downloads the served image; the line then rotates
// through it.
TEST_F(AdServer, RotationThreadDownloadsAndShowsTheServedImage) {
    nginx.setAdPage(asString(scrambledForWire(kThreeAds)));
    // Replaces the pause between ticks by 2 ms, so the rotation gets through the image in moments.
    // It is set before start() so that the first tick already uses it.
    ads.setSleepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    ads.start(platform::fields());
    const bool shown = waitFor(
        [] {
            // A copy, because begin and end must belong to the same list while the rotation thread
            // goes on adding lines. "two" is a text of the served image and not of the default
            // one, so finding it proves that the download was taken in.
            const auto h = platform::recordingFields().history(Field::advertLine);
            return std::find(h.begin(), h.end(), "two") != h.end();
        },
        std::chrono::seconds(10));
    // The thread is stopped before the hook is removed and the image compared, so neither happens
    // while it runs.
    ads.stop();
    ads.setSleepHook(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ads.image().currentAdImageBytes(), kThreeAds);
}

// A download that hangs never holds up its caller: the rotation's start returns at once, the
// rotation goes on while the download waits, and stopping cancels the download.
TEST(AdServerStall, ThreadedDownloadNeverBlocksTheCaller) {
    REQUIRE_PORT_80();
    testing::Port80Lock lock;
    testing::StubbornServer silent("127.0.0.1", false);
    ASSERT_TRUE(silent.listening()) << silent.error();
    platform::recordingFields().clear();
    AdvertRotation ads;
    ads.setSleepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });

    auto began = Clock::now();
    EXPECT_EQ(ads.start(platform::fields()), 0);
    // Far below the ten seconds a silent server is waited for, so a start() that downloaded on the
    // caller's thread would fail here.
    EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(200));
    // Makes sure that a download is really under way when stop() is called below; otherwise there
    // might be nothing to cancel.
    EXPECT_TRUE(waitFor([&] { return silent.accepted() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(
        waitFor([] { return platform::recordingFields().history(Field::advertLine).size() >= 5; },
                std::chrono::seconds(5)))
        << "the rotation goes on while the download hangs";

    began = Clock::now();
    ads.stop();
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3)) << "the hanging download is cancelled";
    ads.setSleepHook(nullptr);
    EXPECT_EQ(ads.image().currentAdImageBytes(), defaultAdImageBytes());
}

// Slow by nature (about ten seconds): the three peers run side by side on three loopback
// addresses, so the waits overlap.
TEST(AdServerTimeout, SilentAndTricklingServersAreGivenUpAfterTenSeconds_Slow) {
    REQUIRE_PORT_80();
    testing::Port80Lock lock;
    testing::StubbornServer silentForDownload("127.0.0.1", false);
    testing::StubbornServer silent("127.0.0.2", false);
    testing::StubbornServer trickle("127.0.0.3", true);
    for (auto* s : {&silentForDownload, &silent, &trickle})
        ASSERT_TRUE(s->listening()) << s->error();
    AdvertRotation ads;
    // No rotation is started here, so the default image the last check compares with has to be
    // built by hand.
    ads.image().buildDefaultAdImage();

    struct Outcome {
        int result;
        std::size_t length;
        double seconds;
    };
    auto timedGet = [](const char* address) {
        std::vector<unsigned char> buffer(kAdReceiveCapacity);
        std::size_t length = 0;
        const auto began = Clock::now();
        const int result = httpGet(address, buffer.data(), buffer.size(), &length);
        return Outcome{result, length, std::chrono::duration<double>(Clock::now() - began).count()};
    };
    // std::launch::async forces a thread; with the default policy the call might run only at
    // get(), and the three waits would add up to about thirty seconds.
    auto silentGet =
        std::async(std::launch::async, timedGet, "http://127.0.0.2/client/adfile.html");
    auto trickleGet =
        std::async(std::launch::async, timedGet, "http://127.0.0.3/client/adfile.html");
    auto download = std::async(std::launch::async, [&ads] {
        const auto began = Clock::now();
        const int result = ads.download();
        return Outcome{result, 0, std::chrono::duration<double>(Clock::now() - began).count()};
    });

    // Each call times itself on its own thread, so the order in which the results are collected
    // does not change the seconds.
    const Outcome s = silentGet.get();
    EXPECT_EQ(s.result, -1) << "no response came";
    EXPECT_GE(s.seconds, 9.5);
    EXPECT_LE(s.seconds, 13.0);

    const Outcome t = trickleGet.get();
    // The limit covers the whole response and not each wait for data: a peer that keeps sending a
    // little would otherwise never be given up. What came by then counts as a success, unlike the
    // silent peer's nothing.
    EXPECT_EQ(t.result, 0) << "a response that was cut short is returned as received";
    EXPECT_GT(t.length, 10u);
    EXPECT_LT(t.length, 100u);
    EXPECT_GE(t.seconds, 9.5);
    EXPECT_LE(t.seconds, 13.0);

    const Outcome d = download.get();
    EXPECT_EQ(d.result, -1);
    EXPECT_GE(d.seconds, 9.5) << "the download waited for the silent server";
    EXPECT_LE(d.seconds, 13.0);
    // Another program on this machine may also reach the loopback port 80 meanwhile.
    EXPECT_GE(silentForDownload.accepted(), 1);
    EXPECT_EQ(ads.image().currentAdImageBytes(), defaultAdImageBytes());
}

}  // namespace
}  // namespace zorvik
