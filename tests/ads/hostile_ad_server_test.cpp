// The advertisement download against a hostile server on loopback port 80: a body trickled
// one byte a second, a stall after the headers, an endless body, a Content-Length that lies
// both ways, a redirect, a truncated image. Every download ends within its time-outs plus
// five seconds, never takes more than 512,000 bytes, never holds up the thread that starts
// it, and leaves the current image as it was. The suite is named AdServer* so the build
// runs it alone on port 80.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
using testing::asString;
using testing::composeAdImage;
using testing::scrambledForWire;

// The maker's site points at loopback for the whole program (read once, at first use).
[[maybe_unused]] const int kSiteOnLoopback = setenv("ZORVIK_MAKER_SITE", "http://127.0.0.1", 1);

const std::vector<unsigned char> kOldImage =
    composeAdImage({{"http://old.example", "old one"}, {"http://old.example/2", "old two"}});
const std::vector<unsigned char> kServedImage = composeAdImage({{"http://new.example", "served"}});

enum class Misbehaviour {
    trickle,                // headers, then one body byte a second, forever
    stallAfterHeaders,      // headers with a Content-Length, then nothing
    endlessBody,            // headers, then body bytes as fast as they are taken, forever
    lengthShorterThanBody,  // a whole image sent, Content-Length naming only its first 100 bytes
    lengthLongerThanBody,   // Content-Length of the whole image, half of it sent, then closed
    redirect,               // 302 to another page that would serve a good image
    truncatedImage,         // the image without its last 40 bytes, with a matching Content-Length
    wellBehaved,            // the whole image, as a sound server sends it (the control)
};

struct Case {
    Misbehaviour what;
    const char* name;
    double limitSeconds;  // time-outs that apply plus five seconds
};

// The exchange window is 10 s once connected; connecting on loopback is immediate.
const Case kCases[] = {
    {Misbehaviour::trickle, "a trickle of one byte a second", 10 + 5},
    {Misbehaviour::stallAfterHeaders, "a stall after the headers", 10 + 5},
    {Misbehaviour::endlessBody, "an endless body", 10 + 5},
    {Misbehaviour::lengthShorterThanBody, "a Content-Length shorter than the body", 10 + 5},
    {Misbehaviour::lengthLongerThanBody, "a Content-Length longer than the body", 10 + 5},
    {Misbehaviour::redirect, "a redirect", 10 + 5},
    {Misbehaviour::truncatedImage, "a truncated image", 10 + 5},
};

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Listens on `address`:80; each connection gets the next misbehaviour from the queue (the
// last one repeats). Tracks the paths requested and the body bytes sent.
class HostileServer {
  public:
    HostileServer(const std::string& address, std::deque<Misbehaviour> plan)
        : plan_(std::move(plan)) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 16) != 0) {
            error_ = "cannot listen on " + address + ":80: " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return;
        }
        listenFd_ = fd;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer() {
        stop_.store(true);
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : handlers_) t.join();
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    bool listening() const { return listenFd_ >= 0; }
    const std::string& error() const { return error_; }
    int accepted() const { return accepted_.load(); }
    long long bodyBytesSent() const { return bodySent_.load(); }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

  private:
    void acceptLoop() {
        while (!stop_.load()) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Misbehaviour m;
            {
                std::lock_guard lock(mutex_);
                m = plan_.front();
                if (plan_.size() > 1) plan_.pop_front();
            }
            handlers_.emplace_back([this, c, m] {
                serve(c, m);
                ::close(c);
            });
            accepted_.fetch_add(1);
        }
    }

    // Waits up to `ms` for the stop flag or for the client to hang up; true to go on.
    bool pause(int fd, int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (stop_.load()) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                char sink[512];
                if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return false;  // hung up
            }
        }
        return !stop_.load();
    }

    void serve(int fd, Misbehaviour m) {
        std::string request;
        char chunk[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (stop_.load() || ::poll(&p, 1, 2000) != 1) return;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            request.append(chunk, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            const std::size_t sp = request.find(' ');
            paths_.push_back(request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1));
        }
        const std::string image = asString(scrambledForWire(kServedImage));
        auto head = [](const std::string& extra) {
            return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + extra + "\r\n";
        };
        auto body = [&](const std::string& bytes) {
            if (sendAll(fd, bytes)) bodySent_.fetch_add(static_cast<long long>(bytes.size()));
        };
        switch (m) {
            case Misbehaviour::trickle:
                if (!sendAll(fd, head(""))) return;
                for (int i = 0; pause(fd, 1000); ++i) {
                    if (!sendAll(fd,
                                 std::string(1, image[static_cast<std::size_t>(i) % image.size()])))
                        return;
                    bodySent_.fetch_add(1);
                }
                return;
            case Misbehaviour::stallAfterHeaders:
                if (sendAll(fd, head("Content-Length: " + std::to_string(image.size()) + "\r\n")))
                    while (pause(fd, 1000)) {
                    }
                return;
            case Misbehaviour::endlessBody: {
                if (!sendAll(fd, head(""))) return;
                // Plain bytes that unscramble to no image: the first word is not 512,000.
                const std::string junk(64 * 1024, static_cast<char>(0x5a));
                while (!stop_.load() && sendAll(fd, junk))
                    bodySent_.fetch_add(static_cast<long long>(junk.size()));
                return;
            }
            case Misbehaviour::lengthShorterThanBody:
                if (sendAll(fd, head("Content-Length: 100\r\n"))) body(image);
                pause(fd, 300);
                return;
            case Misbehaviour::lengthLongerThanBody:
                if (sendAll(fd, head("Content-Length: " + std::to_string(image.size()) + "\r\n")))
                    body(image.substr(0, image.size() / 2));
                return;  // closed
            case Misbehaviour::redirect:
                if (request.find("GET /client/adfile.html ") == 0) {
                    sendAll(fd,
                            "HTTP/1.0 302 Found\r\nLocation: /client/moved.html\r\nContent-Length: "
                            "9\r\n\r\nsee there");
                } else if (sendAll(fd, head("Content-Length: " + std::to_string(image.size()) +
                                            "\r\n"))) {
                    body(image);  // what following the redirect would get
                }
                return;
            case Misbehaviour::wellBehaved:
                if (sendAll(fd, head("Content-Length: " + std::to_string(image.size()) + "\r\n")))
                    body(image);
                return;
            case Misbehaviour::truncatedImage:
                if (sendAll(fd,
                            head("Content-Length: " + std::to_string(image.size() - 40) + "\r\n")))
                    body(image.substr(0, image.size() - 40));
                return;
        }
    }

    int listenFd_ = -1;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<long long> bodySent_{0};
    mutable std::mutex mutex_;
    std::deque<Misbehaviour> plan_;
    std::vector<std::string> paths_;
    std::thread acceptor_;
    std::vector<std::thread> handlers_;  // joined at destruction, after the stop flag
};

using testing::waitFor;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

#define REQUIRE_PORT_80()                                                                   \
    do {                                                                                    \
        if (!testing::mayBindPort80())                                                      \
            GTEST_SKIP()                                                                    \
                << "not root: port 80 of loopback cannot be bound, download tests skipped"; \
    } while (0)

// Every misbehaviour at once: the rotation's download against 127.0.0.1 (one connection each, in
// the order of the cases) and httpGet into a guarded buffer against 127.0.0.2.
TEST(AdServerHostile, EveryMisbehaviourEndsInTimeTakesAtMost512000BytesAndKeepsTheImage) {
    REQUIRE_PORT_80();
    testing::Port80Lock lock;
    std::deque<Misbehaviour> plan;
    for (const Case& c : kCases) plan.push_back(c.what);
    plan.push_back(Misbehaviour::wellBehaved);
    HostileServer forDownloads("127.0.0.1", plan);
    HostileServer forRequests("127.0.0.2", plan);
    ASSERT_TRUE(forDownloads.listening()) << forDownloads.error();
    ASSERT_TRUE(forRequests.listening()) << forRequests.error();
    AdvertRotation ads;
    ASSERT_EQ(testing::offerAdImage(ads.image(), kOldImage), 0);

    struct Outcome {
        int result;
        std::size_t length;
        bool guardIntact;
        double seconds;
    };
    std::vector<std::future<Outcome>> downloads, requests;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        downloads.push_back(std::async(std::launch::async, [&ads] {
            const auto began = Clock::now();
            const int result = ads.download();
            return Outcome{result, 0, true, secondsSince(began)};
        }));
        requests.push_back(std::async(std::launch::async, [] {
            constexpr std::size_t kGuard = 64 * 1024;
            std::vector<unsigned char> buffer(kAdReceiveCapacity + kGuard, 0xEE);
            std::size_t length = 0;
            const auto began = Clock::now();
            const int result = httpGet("http://127.0.0.2/client/adfile.html", buffer.data(),
                                       kAdReceiveCapacity, &length);
            bool intact = true;
            for (std::size_t k = kAdReceiveCapacity; k < buffer.size(); ++k)
                intact = intact && buffer[k] == 0xEE;
            return Outcome{result, length, intact, secondsSince(began)};
        }));
        // The next connection must get the next misbehaviour.
        ASSERT_TRUE(waitFor([&] { return forDownloads.accepted() > static_cast<int>(i); },
                            std::chrono::seconds(5)));
        ASSERT_TRUE(waitFor([&] { return forRequests.accepted() > static_cast<int>(i); },
                            std::chrono::seconds(5)));
    }

    double slowest = 0;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const Outcome d = downloads[i].get();
        EXPECT_EQ(d.result, -1) << "the download was accepted";
        EXPECT_LE(d.seconds, kCases[i].limitSeconds);
        const Outcome r = requests[i].get();
        EXPECT_LE(r.seconds, kCases[i].limitSeconds);
        EXPECT_LE(r.length, kAdReceiveCapacity);
        EXPECT_TRUE(r.guardIntact) << "written beyond the 512,000-byte buffer";
        if (kCases[i].what == Misbehaviour::endlessBody) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.length, kAdReceiveCapacity) << "cut at the buffer's end";
        }
        if (kCases[i].what == Misbehaviour::lengthShorterThanBody) {
            EXPECT_EQ(r.length, 100u) << "no more than the Content-Length is taken";
        }
        slowest = std::max({slowest, d.seconds, r.seconds});
    }
    EXPECT_EQ(ads.image().currentAdImageBytes(), kOldImage)
        << "a hostile body replaced the current image";
    for (const HostileServer* s : {&forDownloads, &forRequests}) {
        for (const std::string& path : s->paths())
            EXPECT_EQ(path, "/client/adfile.html") << "a redirect was followed";
    }
    // The control: the same image, sent properly, is taken.
    EXPECT_EQ(ads.download(), 0);
    EXPECT_EQ(ads.image().currentAdImageBytes(), kServedImage);
    std::printf(
        "%zu misbehaviours, twice each: slowest download %.1f s; %lld body bytes offered to "
        "downloads\n",
        std::size(kCases), slowest, forDownloads.bodyBytesSent());
}

// The rotation thread downloads from a server that sends without end: the caller of
// the rotation's start is back at once, the line goes on rotating, and stopping ends the download.
TEST(AdServerHostile, EndlessBodyNeverHoldsUpTheCallerOrTheRotation) {
    REQUIRE_PORT_80();
    testing::Port80Lock lock;
    HostileServer endless("127.0.0.1", {Misbehaviour::endlessBody});
    ASSERT_TRUE(endless.listening()) << endless.error();
    platform::recordingFields().clear();
    AdvertRotation ads;
    ads.setSleepHook([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });

    auto began = Clock::now();
    EXPECT_EQ(ads.start(platform::fields()), 0);
    EXPECT_LT(secondsSince(began), 0.2);
    EXPECT_TRUE(waitFor([&] { return endless.accepted() >= 1; }, std::chrono::seconds(5)));
    const auto lines = [] {
        return platform::recordingFields().history(platform::Field::advertLine).size();
    };
    const std::size_t shownBefore = lines();
    EXPECT_TRUE(waitFor([&] { return lines() >= shownBefore + 5; }, std::chrono::seconds(5)))
        << "the rotation goes on while the download runs";

    began = Clock::now();
    ads.stop();
    EXPECT_LT(secondsSince(began), 3.0) << "the download under way is cancelled";
    ads.setSleepHook(nullptr);
    EXPECT_EQ(ads.image().currentAdImageBytes(), defaultAdImageBytes());
}

}  // namespace
}  // namespace zorvik
