// The clock's scoped guard: the time it gives stands for its scope, and the clock before it
// (a test's own, or the real one) comes back at its end, also when guards nest.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace zorvik::platform {
namespace {

SystemTime yearOnly(int year) {
    SystemTime t;
    t.year = year;
    return t;
}

TEST(ScopedClockGuard, GivesItsTimeAndPutsBackTheClockBefore) {
    ASSERT_GE(utcNow().year, 2024);  // the real clock
    {
        ScopedClock outer([] { return yearOnly(1999); });
        EXPECT_EQ(utcNow().year, 1999);
        {
            ScopedClock inner([] { return yearOnly(2001); });
            EXPECT_EQ(utcNow().year, 2001);
            {
                ScopedClock real({});  // an empty clock: the real one for its scope
                EXPECT_GE(utcNow().year, 2024);
            }
            EXPECT_EQ(utcNow().year, 2001);
        }
        EXPECT_EQ(utcNow().year, 1999);
    }
    EXPECT_GE(utcNow().year, 2024);
}

}  // namespace
}  // namespace zorvik::platform
