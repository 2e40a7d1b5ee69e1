/*
 * Drives the advertisement line from a tick counter: one thread sleeps, runs a tick, and on
 * certain ticks shows the next entry or launches a download on a further thread. Two locks divide
 * the state: control_ covers the threads and hooks, the image's adLock() covers the image, index_
 * and url_. Neither is held while a hook runs, a line is written or stop joins a thread. A
 * download reaches the line only through the shared image, which the next showNext reads.
 */
#include "ads/ad_rotation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "ads/ad_image.h"
#include "ads/http_get.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {
namespace {

// Both count ticks, not seconds; they match seconds only while sleepOneTick waits its default one
// second.
constexpr int kRotateEvery = 20;
constexpr int kDownloadEvery = 600;

}  // namespace

AdvertRotation::AdvertRotation() = default;

// The threads use this object, and destroying a std::thread that is still joinable terminates the
// program, so they are joined before the members go.
AdvertRotation::~AdvertRotation() { stop(); }

// `finished` is set as the thread's last act, so join returns almost at once and control_ is not
// held for the length of a download.
void AdvertRotation::reapFinishedDownloads() {
    for (auto it = downloads_.begin(); it != downloads_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = downloads_.erase(it);
        } else {
            ++it;
        }
    }
}

void AdvertRotation::launchDownloadThread() {
    std::lock_guard lock(control_);
    // stop sets stopping_ under control_, so a launch that comes after that sees it here and adds
    // no thread.
    if (stopping_.load()) return;
    reapFinishedDownloads();
    // Shared by the thread and its record, so the flag stays valid when the vector moves its
    // elements.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread t([this, finished] {
            download();
            finished->store(true);
        });
        downloads_.push_back({std::move(t), finished});
    } catch (const std::system_error&) {
        // No thread: this round's download is skipped; the next comes in ten minutes.
    }
}

void AdvertRotation::sleepOneTick() {
    std::function<void()> hook;
    {
        std::lock_guard lock(control_);
        // Copied so that it runs without control_; a hook may then call setSleepHook without
        // deadlocking.
        hook = sleepHook_;
    }
    if (hook) {
        hook();
        return;
    }
    std::unique_lock lock(control_);
    // The wait releases control_. Since stop sets stopping_ under the same lock, its notification
    // cannot fall between the test and the wait.
    wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_.load(); });
}

void AdvertRotation::runOneTick() {
    const std::int64_t tick = tick_.load();
    // Showing comes before downloading, so on tick 600 the line still advances through the old
    // image; a new one appears on tick 620 at the earliest.
    if (tick % kRotateEvery == 0) showNext(*line_.load());
    if (tick % kDownloadEvery == 0) {
        std::function<void()> launcher;
        {
            std::lock_guard lock(control_);
            launcher = launcher_;
        }
        if (launcher) {
            launcher();
        } else {
            // Takes control_ itself, so the lock above must be released by now.
            launchDownloadThread();
        }
    }
    tick_.store(tick + 1);
}

void AdvertRotation::rotationBody() {
    beginRotation();
    for (;;) {
        sleepOneTick();
        // Tested after the sleep, so a sleep cut short by stop is not followed by a tick.
        if (stopping_.load()) return;
        runOneTick();
    }
}

void AdvertRotation::beginRotation() {
    tick_.store(0);
    std::lock_guard lock(image_.adLock());
    std::memset(url_, 0, sizeof url_);
    // showNext advances before it reads, so with the two default entries the first one shown is
    // index 1, then 0.
    index_ = 0;
    image_.buildDefaultAdImageLocked();
}

void AdvertRotation::runTicks(int n, platform::WindowFields& line) {
    line_.store(&line);
    for (int i = 0; i < n; ++i) runOneTick();
}

std::int64_t AdvertRotation::tick() const { return tick_.load(); }

int AdvertRotation::start(platform::WindowFields& line) {
    std::lock_guard lock(control_);
    // The thread stays joinable until stop moves it out, so this also tells whether a rotation is
    // running.
    if (rotationThread_.joinable()) return 0;
    line_.store(&line);
    stopping_.store(false);
    cancelDownloads_.store(false);
    try {
        rotationThread_ = std::thread([this] { rotationBody(); });
    } catch (const std::system_error&) {
        // No rotation thread: the line stays empty; nothing is reported.
    }
    return 0;
}

void AdvertRotation::stop() {
    std::thread rotating;
    {
        std::lock_guard lock(control_);
        stopping_.store(true);
        cancelDownloads_.store(true);
        // Moved out so that the join happens without control_, which the rotation thread needs in
        // order to finish its tick.
        rotating = std::move(rotationThread_);
    }
    wake_.notify_all();
    if (rotating.joinable()) rotating.join();
    // Collected only after the rotation thread has ended, so it can add no further download behind
    // this swap.
    std::vector<DownloadThread> downloads;
    {
        std::lock_guard lock(control_);
        downloads.swap(downloads_);
    }
    for (DownloadThread& d : downloads) {
        if (d.thread.joinable()) d.thread.join();
    }
    std::lock_guard lock(control_);
    // Cleared last, once the collected threads are gone, so that start or a direct download works
    // again.
    stopping_.store(false);
    cancelDownloads_.store(false);
}

void AdvertRotation::showNext(platform::WindowFields& line) {
    std::string text;
    {
        std::lock_guard lock(image_.adLock());
        if (!image_.hasCurrentAdImageLocked()) image_.buildDefaultAdImageLocked();
        const std::uint32_t count = image_.currentAdCountLocked();
        if (count == 0) return;
        // Advances even when the entry turns out hidden or unreadable, so the next call moves past
        // it. The modulo also handles a smaller new image: index 2 with two entries gives 3 % 2 =
        // 1.
        index_ = (index_ + 1) % count;
        AdEntry entry;
        if (!image_.readCurrentAdEntryLocked(static_cast<std::uint64_t>(index_), entry, text))
            return;
        if (entry.showFlag != 1) return;
        std::memset(url_, 0, sizeof url_);
        // An address that fills its whole field keeps its first 127 bytes.
        std::memcpy(url_, entry.url, strnlen(entry.url, sizeof url_ - 1));
    }
    line.setText(platform::Field::advertLine, text);
}

void AdvertRotation::openCurrent(platform::UrlOpener& urls) {
    std::string url = currentUrl();
    // The comparison is case-sensitive, and an empty or shorter address simply fails it.
    if (url.compare(0, 7, "http://") == 0) urls.openUrl(url);
}

std::string AdvertRotation::currentUrl() const {
    std::lock_guard lock(image_.adLock());
    return std::string(url_);
}

std::int64_t AdvertRotation::index() const {
    std::lock_guard lock(image_.adLock());
    return index_;
}

int AdvertRotation::download() {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kAdReceiveCapacity]);
    if (!buffer) return -1;
    std::memset(buffer.get(), 0, kAdReceiveCapacity);
    const std::string address = platform::settings().makerSite + "/client/adfile.html";
    std::size_t length = 0;
    if (httpGet(address.c_str(), buffer.get(), kAdReceiveCapacity, &length, &cancelDownloads_) !=
        0) {
        return -1;
    }
    // httpGet also succeeds for an error page or a truncated body; the header check in
    // acceptAdImage is what turns those away.
    return image_.acceptAdImage(buffer.get(), length);
}

void AdvertRotation::setDownloadLauncher(std::function<void()> launcher) {
    std::lock_guard lock(control_);
    launcher_ = std::move(launcher);
}

void AdvertRotation::setSleepHook(std::function<void()> sleep) {
    std::lock_guard lock(control_);
    sleepHook_ = std::move(sleep);
}

}  // namespace zorvik
