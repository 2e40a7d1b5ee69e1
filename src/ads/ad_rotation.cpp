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

constexpr int kRotateEvery = 20;
constexpr int kDownloadEvery = 600;

struct DownloadThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

// The rotation's state. Never destroyed, so a thread still running while the process
// ends cannot touch a destroyed object (stopAdThread runs at exit in any case).
struct Rotation {
    // Guarded by adLock().
    std::int64_t index = 0;
    char url[128] = {};

    std::atomic<std::int64_t> tick{0};  // written by the thread that runs the ticks only
    // Where the ticks write the line: set before the ticks run.
    std::atomic<platform::WindowFields*> line{nullptr};

    // Thread control, guarded by `control`.
    std::mutex control;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> cancelDownloads{false};
    std::thread rotationThread;
    std::vector<DownloadThread> downloads;
    std::function<void()> launcher;
    std::function<void()> sleepHook;
};

Rotation& rotation() {
    static Rotation* r = new Rotation;
    return *r;
}

// Joins the download threads that have ended. REQUIRES: r.control held.
void reapFinishedDownloads(Rotation& r) {
    for (auto it = r.downloads.begin(); it != r.downloads.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = r.downloads.erase(it);
        } else {
            ++it;
        }
    }
}

void launchDownloadThread() {
    Rotation& r = rotation();
    std::lock_guard lock(r.control);
    if (r.stopping.load()) return;
    reapFinishedDownloads(r);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread t([finished] {
            downloadAdImage();
            finished->store(true);
        });
        r.downloads.push_back({std::move(t), finished});
    } catch (const std::system_error&) {
        // No thread: this round's download is skipped; the next comes in ten minutes.
    }
}

void sleepOneTick() {
    Rotation& r = rotation();
    std::function<void()> hook;
    {
        std::lock_guard lock(r.control);
        hook = r.sleepHook;
    }
    if (hook) {
        hook();
        return;
    }
    std::unique_lock lock(r.control);
    r.wake.wait_for(lock, std::chrono::seconds(1), [&] { return r.stopping.load(); });
}

void runOneTick() {
    Rotation& r = rotation();
    const std::int64_t tick = r.tick.load();
    if (tick % kRotateEvery == 0) showNextAd(*r.line.load());
    if (tick % kDownloadEvery == 0) {
        std::function<void()> launcher;
        {
            std::lock_guard lock(r.control);
            launcher = r.launcher;
        }
        if (launcher) {
            launcher();
        } else {
            launchDownloadThread();
        }
    }
    r.tick.store(tick + 1);
}

void rotationBody() {
    beginAdRotation();
    Rotation& r = rotation();
    for (;;) {
        sleepOneTick();
        if (r.stopping.load()) return;
        runOneTick();
    }
}

}  // namespace

void beginAdRotation() {
    Rotation& r = rotation();
    r.tick.store(0);
    std::lock_guard lock(adLock());
    std::memset(r.url, 0, sizeof r.url);
    r.index = 0;
    buildDefaultAdImageLocked();
}

void runAdTicks(int n, platform::WindowFields& line) {
    rotation().line.store(&line);
    for (int i = 0; i < n; ++i) runOneTick();
}

std::int64_t adTick() { return rotation().tick.load(); }

int startAdThread(platform::WindowFields& line) {
    Rotation& r = rotation();
    std::lock_guard lock(r.control);
    if (r.rotationThread.joinable()) return 0;
    r.line.store(&line);
    static const bool registered = [] {
        adLock();  // constructed before the exit handler is registered
        std::atexit(stopAdThread);
        return true;
    }();
    (void)registered;
    r.stopping.store(false);
    r.cancelDownloads.store(false);
    try {
        r.rotationThread = std::thread(rotationBody);
    } catch (const std::system_error&) {
        // No rotation thread: the line stays empty; nothing is reported.
    }
    return 0;
}

void stopAdThread() {
    Rotation& r = rotation();
    std::thread rotating;
    {
        std::lock_guard lock(r.control);
        r.stopping.store(true);
        r.cancelDownloads.store(true);
        rotating = std::move(r.rotationThread);
    }
    r.wake.notify_all();
    if (rotating.joinable()) rotating.join();
    std::vector<DownloadThread> downloads;
    {
        std::lock_guard lock(r.control);
        downloads.swap(r.downloads);
    }
    for (DownloadThread& d : downloads) {
        if (d.thread.joinable()) d.thread.join();
    }
    std::lock_guard lock(r.control);
    r.stopping.store(false);
    r.cancelDownloads.store(false);
}

void showNextAd(platform::WindowFields& line) {
    Rotation& r = rotation();
    std::string text;
    {
        std::lock_guard lock(adLock());
        if (!hasCurrentAdImageLocked()) buildDefaultAdImageLocked();
        const std::uint32_t count = currentAdCountLocked();
        if (count == 0) return;
        r.index = (r.index + 1) % count;
        AdEntry entry;
        if (!readCurrentAdEntryLocked(static_cast<std::uint64_t>(r.index), entry, text)) return;
        if (entry.showFlag != 1) return;
        std::memset(r.url, 0, sizeof r.url);
        // An address that fills its whole field keeps its first 127 bytes.
        std::memcpy(r.url, entry.url, strnlen(entry.url, sizeof r.url - 1));
    }
    line.setText(platform::Field::advertLine, text);
}

void openCurrentAd(platform::UrlOpener& urls) {
    std::string url = currentAdUrl();
    if (url.compare(0, 7, "http://") == 0) urls.openUrl(url);
}

std::string currentAdUrl() {
    Rotation& r = rotation();
    std::lock_guard lock(adLock());
    return std::string(r.url);
}

std::int64_t adIndex() {
    Rotation& r = rotation();
    std::lock_guard lock(adLock());
    return r.index;
}

int downloadAdImage() {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kAdReceiveCapacity]);
    if (!buffer) return -1;
    std::memset(buffer.get(), 0, kAdReceiveCapacity);
    const std::string address = platform::settings().makerSite + "/client/adfile.html";
    std::size_t length = 0;
    if (httpGet(address.c_str(), buffer.get(), kAdReceiveCapacity, &length,
                &rotation().cancelDownloads) != 0) {
        return -1;
    }
    return acceptAdImage(buffer.get(), length);
}

void setAdDownloadLauncher(std::function<void()> launcher) {
    Rotation& r = rotation();
    std::lock_guard lock(r.control);
    r.launcher = std::move(launcher);
}

void setAdSleepHook(std::function<void()> sleep) {
    Rotation& r = rotation();
    std::lock_guard lock(r.control);
    r.sleepHook = std::move(sleep);
}

int AdvertRotation::start(platform::WindowFields& line) { return startAdThread(line); }
void AdvertRotation::stop() { stopAdThread(); }
void AdvertRotation::openCurrent(platform::UrlOpener& urls) { openCurrentAd(urls); }
std::string AdvertRotation::currentUrl() const { return currentAdUrl(); }

AdvertRotation& advertRotation() {
    static AdvertRotation* one = new AdvertRotation;  // no state of its own; never destroyed
    return *one;
}

}  // namespace zorvik
