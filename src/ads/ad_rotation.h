#pragma once
// The advertisement line: a rotation thread shows the next entry of the current image
// every 20 seconds and starts a download of a fresh image every 600 seconds; a click on
// the line opens the shown entry's address when it is a plain "http://" address.
//
// Rotation thread: clear currentAdUrl, build the default image, then forever: sleep one
// second, run one tick. A tick shows the next entry when adTick is a multiple of 20,
// starts downloadAdImage on a thread of its own when it is a multiple of 600, and adds 1
// to adTick. The first rotation and the first download thus come one second after start.
//
// adLock() (ad_image.h) guards the current image, adIndex and currentAdUrl. The line's
// text is written on the window fields the rotation was started with, after the lock is
// released; the shell's fields queue it to the GUI thread. No caller ever waits for a
// download.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {

// The receive buffer of one download; a longer body is cut at its end.
inline constexpr std::size_t kAdReceiveCapacity = 512000;

// Starts the rotation thread (once; a second call while it runs does nothing). Returns 0.
// Registers stopAdThread to run at exit, so no advertisement thread outlives the
// program's objects. Called by the start-up loader on the GUI thread. The rotation writes
// the line on `line` from its own thread: `line` must be safe from any thread and outlive
// stopAdThread.
int startAdThread(platform::WindowFields& line);

// Stops the rotation thread and every download thread (a download under way is
// cancelled within about a second) and waits for them. Safe to call when none runs and
// more than once. The shell calls it before the main window's fields go away.
void stopAdThread();

// Steps 1 and 2 of the rotation thread: clears currentAdUrl, resets adTick and adIndex
// and makes the default image current. startAdThread does this itself; tests that drive
// ticks with runAdTicks call it first.
void beginAdRotation();

// Runs `n` ticks at once on the calling thread, without sleeping, writing the line on `line`
// (tests).
void runAdTicks(int n, platform::WindowFields& line);
// The tick counter (the number of ticks run since beginAdRotation).
std::int64_t adTick();

// Shows the next entry: adIndex = (adIndex + 1) mod adCount (building the default image
// first when there is none); an entry whose showFlag is not 1, or that does not lie
// inside the image, leaves the line and currentAdUrl as they were. Otherwise copies its
// url into currentAdUrl and sets advertLine of `line` to its text.
void showNextAd(platform::WindowFields& line);

// The click on the line: opens a copy of currentAdUrl with `urls` when it begins with
// "http://"; otherwise does nothing. GUI thread.
void openCurrentAd(platform::UrlOpener& urls);

// A copy of currentAdUrl (empty before the first shown entry).
std::string currentAdUrl();
// The index of the entry considered last.
std::int64_t adIndex();

// One download: GETs settings().makerSite + "/client/adfile.html" into a zeroed
// 512,000-byte buffer and offers the body to acceptAdImage. Returns 0 when a new image
// became current, -1 otherwise. Blocks up to ~20 s: never call it on the GUI thread. It
// ends early when stopAdThread is called.
int downloadAdImage();

// Replaces what the tick's download step does (tests); an empty function restores the
// default, which runs downloadAdImage on a new thread that stopAdThread waits for.
void setAdDownloadLauncher(std::function<void()> launcher);
// Replaces the rotation thread's one-second sleep (tests); an empty function restores it.
// The hook must return promptly once stopAdThread has been called.
void setAdSleepHook(std::function<void()> sleep);

// The advertisement rotation as an object, for a caller that is handed it
// (Workspace::adverts()): the process's one rotation and its downloads, each member the free
// function of the same contract above.
class AdvertRotation {
  public:
    int start(platform::WindowFields& line);      // startAdThread
    void stop();                                  // stopAdThread
    void openCurrent(platform::UrlOpener& urls);  // openCurrentAd
    std::string currentUrl() const;               // currentAdUrl
};

// The process's advertisement rotation.
AdvertRotation& advertRotation();

}  // namespace zorvik
