// The retry loops' clock on Linux: milliseconds of the system's monotonic
// clock, cut to 32 bits. Each reading lies between two readings of that
// clock taken around it, so it never steps back and advances by the time
// that passed, also where the seconds turn over.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace {

struct Reading {
    uint32_t milliseconds;
    time_t seconds;
};

Reading SystemMonotonic() {
    timespec now{};
    EXPECT_EQ(0, clock_gettime(CLOCK_MONOTONIC, &now));
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return {static_cast<uint32_t>(ms), now.tv_sec};
}

// Readings 1 ms apart until the system clock has passed two second
// boundaries; the pause only spaces the readings, it decides nothing.
TEST(MonotonicClock, FollowsTheSystemClockAcrossSecondBoundaries) {
    const time_t first = SystemMonotonic().seconds;
    uint32_t previous = zav::platform::MonotonicMilliseconds();
    const uint32_t start = previous;
    Reading before = SystemMonotonic();
    while (before.seconds < first + 2) {
        const uint32_t ours = zav::platform::MonotonicMilliseconds();
        const Reading after = SystemMonotonic();
        // Differences of 32-bit readings, so a wrap between them is no step.
        ASSERT_LE(static_cast<uint32_t>(ours - before.milliseconds),
                  static_cast<uint32_t>(after.milliseconds - before.milliseconds))
            << "reading " << ours << " outside [" << before.milliseconds << ", " << after.milliseconds << "]";
        ASSERT_LT(static_cast<uint32_t>(ours - previous), 0x80000000u) << "stepped back from " << previous;
        previous = ours;
        zav::platform::SleepMilliseconds(1);
        before = SystemMonotonic();
    }
    // More than a second passed, and the clock says so.
    EXPECT_GE(static_cast<uint32_t>(previous - start), 1000u);
}

}  // namespace
