#pragma once
// The advertisement line: a rotation thread shows the next entry of the current image
// every 20 seconds and starts a download of a fresh image every 600 seconds; a click on
// the line opens the shown entry's address when it is a plain "http://" address.
//
// Rotation thread: clear currentUrl, build the default image, then forever: sleep one
// second, run one tick. A tick shows the next entry when the tick is a multiple of 20,
// starts download on a thread of its own when it is a multiple of 600, and adds 1 to the
// tick. The first rotation and the first download thus come one second after start.
//
// The image's adLock() (ad_image.h) guards the current image, index and currentUrl. The line's
// text is written on the window fields the rotation was started with, after the lock is
// released; the shell's fields queue it to the GUI thread. No caller ever waits for a
// download.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ads/ad_image.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {

// The receive buffer of one download; a longer body is cut at its end.
inline constexpr std::size_t kAdReceiveCapacity = 512000;

// The rotation, its current image and its threads: one object, owned by the workspace (a
// test makes its own). Its destructor stops the threads (stop()). Every member may be called
// from any thread unless it says otherwise.
class AdvertRotation {
  public:
    AdvertRotation();
    ~AdvertRotation();
    AdvertRotation(const AdvertRotation&) = delete;
    AdvertRotation& operator=(const AdvertRotation&) = delete;

    // Starts the rotation thread (once; a second call while it runs does nothing). Returns 0.
    // Called by the start-up loader on the GUI thread. The rotation writes the line on `line`
    // from its own thread: `line` must be safe from any thread and outlive stop().
    int start(platform::WindowFields& line);

    // Stops the rotation thread and every download thread (a download under way is
    // cancelled within about a second) and waits for them. Safe to call when none runs and
    // more than once. The shell calls it before the main window's fields go away.
    void stop();

    // Steps 1 and 2 of the rotation thread: clears currentUrl, resets tick and index and
    // makes the default image current. start does this itself; tests that drive ticks with
    // runTicks call it first.
    void beginRotation();

    // Runs `n` ticks at once on the calling thread, without sleeping, writing the line on
    // `line` (tests).
    void runTicks(int n, platform::WindowFields& line);
    // The tick counter (the number of ticks run since beginRotation).
    std::int64_t tick() const;

    // Shows the next entry: index = (index + 1) mod adCount (building the default image
    // first when there is none); an entry whose showFlag is not 1, or that does not lie
    // inside the image, leaves the line and currentUrl as they were. Otherwise copies its
    // url into currentUrl and sets advertLine of `line` to its text.
    void showNext(platform::WindowFields& line);

    // The click on the line: opens a copy of currentUrl with `urls` when it begins with
    // "http://"; otherwise does nothing. GUI thread.
    void openCurrent(platform::UrlOpener& urls);

    // A copy of the shown entry's address (empty before the first shown entry).
    std::string currentUrl() const;
    // The index of the entry considered last.
    std::int64_t index() const;

    // One download: GETs settings().makerSite + "/client/adfile.html" into a zeroed
    // 512,000-byte buffer and offers the body to the image's acceptAdImage. Returns 0 when a
    // new image became current, -1 otherwise. Blocks up to ~20 s: never call it on the GUI
    // thread. It ends early when stop is called.
    int download();

    // Replaces what the tick's download step does (tests); an empty function restores the
    // default, which runs download on a new thread that stop waits for.
    void setDownloadLauncher(std::function<void()> launcher);
    // Replaces the rotation thread's one-second sleep (tests); an empty function restores it.
    // The hook must return promptly once stop has been called.
    void setSleepHook(std::function<void()> sleep);

    // The current image the rotation shows; its adLock() guards index and currentUrl too.
    CurrentAdImage& image() { return image_; }
    const CurrentAdImage& image() const { return image_; }

  private:
    struct DownloadThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void reapFinishedDownloads();  // REQUIRES: control_ held
    void launchDownloadThread();
    void sleepOneTick();
    void runOneTick();
    void rotationBody();

    CurrentAdImage image_;
    // Guarded by image_.adLock().
    std::int64_t index_ = 0;
    char url_[128] = {};

    std::atomic<std::int64_t> tick_{0};  // written by the thread that runs the ticks only
    // Where the ticks write the line: set before the ticks run.
    std::atomic<platform::WindowFields*> line_{nullptr};

    // Thread control, guarded by control_.
    std::mutex control_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancelDownloads_{false};
    std::thread rotationThread_;
    std::vector<DownloadThread> downloads_;
    std::function<void()> launcher_;
    std::function<void()> sleepHook_;
};

}  // namespace zorvik
