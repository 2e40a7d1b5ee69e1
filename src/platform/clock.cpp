/*
 * Gives the time in UTC from the system clock, or from a replacement function when one is set.
 * That function is shared by the whole process, and one mutex guards its reading and its swapping.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace zorvik::platform {
namespace {
std::mutex overrideMutex;
std::function<SystemTime()>& clockOverride() {
    static std::function<SystemTime()> f;
    return f;
}
}  // namespace

SystemTime utcNow() {
    {
        // The replacement runs with the mutex held, so it must not call utcNow or setClockOverride
        // itself.
        std::lock_guard lock(overrideMutex);
        if (clockOverride()) return clockOverride()();
    }
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    SystemTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

void setClockOverride(std::function<SystemTime()> clock) {
    std::lock_guard lock(overrideMutex);
    clockOverride() = std::move(clock);
}

// Guards must end in the reverse order of their making, since each puts back the clock it found.
ScopedClock::ScopedClock(std::function<SystemTime()> clock) {
    std::lock_guard lock(overrideMutex);
    previous_ = std::exchange(clockOverride(), std::move(clock));
}

ScopedClock::~ScopedClock() {
    std::lock_guard lock(overrideMutex);
    clockOverride() = std::move(previous_);
}

}  // namespace zorvik::platform
