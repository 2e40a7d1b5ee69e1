/*
 * Converts between civil dates and day numbers, and shifts universal time to UTC+8 on top of that.
 * Adding a day goes through the day number, so month ends and leap years need no cases of their
 * own.
 */
#include "crm/china_time.h"

#include <cstdio>

namespace zorvik {

// The civil-date conversions count in eras of 400 years, which repeat exactly.
std::int64_t dayNumberOf(int year, int month, int day) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too: -1 gives era -1 and year 399 of it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t m = month;
    // 1 March gives 0 and 29 February gives 337 + 28 = 365.
    const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilDateOf(std::int64_t dayNumber, int& year, int& month, int& day) {
    const std::int64_t z = dayNumber + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing; otherwise the era's last day, 146096, would give
    // year 400 instead of 399.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

platform::SystemTime chinaTimeOf(const platform::SystemTime& utc) {
    platform::SystemTime t = utc;
    t.hour += 8;
    if (t.hour >= 24) {
        t.hour -= 24;
        civilDateOf(dayNumberOf(utc.year, utc.month, utc.day) + 1, t.year, t.month, t.day);
    }
    return t;
}

platform::SystemTime chinaNow() { return chinaTimeOf(platform::utcNow()); }

std::int64_t chinaToday() {
    const platform::SystemTime t = chinaNow();
    return dayNumberOf(t.year, t.month, t.day);
}

std::string isoDate(std::int64_t dayNumber) {
    int y, m, d;
    civilDateOf(dayNumber, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

}  // namespace zorvik
