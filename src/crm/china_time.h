#pragma once
// Calendar arithmetic in the time of the marketing journal: universal time plus eight
// hours (UTC+8), the time every stored date of customer management is written in.
// Pure functions; any thread.
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zorvik {

// Days since 1970-01-01 of a civil date (proleptic Gregorian); valid for any year.
std::int64_t dayNumberOf(int year, int month, int day);
// The civil date of a day number.
void civilDateOf(std::int64_t dayNumber, int& year, int& month, int& day);

// `utc` plus eight hours, carried into day, month and year.
platform::SystemTime chinaTimeOf(const platform::SystemTime& utc);
// Now (the platform clock, which tests may replace) in UTC+8.
platform::SystemTime chinaNow();
// The day number of today in UTC+8.
std::int64_t chinaToday();

// "YYYY-MM-DD" of a day number (ASCII).
std::string isoDate(std::int64_t dayNumber);

}  // namespace zorvik
