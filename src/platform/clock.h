#pragma once
// The system clock in universal time, with milliseconds. Tests may replace it.
#include <functional>

namespace zorvik::platform {

struct SystemTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Now, in UTC (or what the override returns).
SystemTime utcNow();

// Replaces the clock for the whole process; an empty function restores the real one.
void setClockOverride(std::function<SystemTime()> clock);

// Tests: `clock` is the process's clock for the guard's life (an empty one: the real clock);
// then the clock in force before it is put back, so a test leaves no clock for the next.
class ScopedClock {
  public:
    explicit ScopedClock(std::function<SystemTime()> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    std::function<SystemTime()> previous_;
};

// Milliseconds since midnight of the time of day, the date being no part of it.
inline long millisecondsOfDay(const SystemTime& t) {
    return ((static_cast<long>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000L + t.millisecond;
}

}  // namespace zorvik::platform
