// Linked into every unit test program: while a test runs, the retry clock is
// a stand-in that only moves when something sleeps on it, and any sleep on
// it fails the test. A test that asserts a wait, a budget or a sleep must
// install FakeRetryClock; one that forgets fails at once instead of reading
// the machine's time and failing only under load.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/retry_clock.h"

namespace {

uint32_t g_guardNow = 0;

uint32_t GuardNow() { return g_guardNow; }

void GuardSleep(uint32_t milliseconds) {
    ADD_FAILURE() << "slept " << milliseconds
                  << " ms on the real retry clock: install FakeRetryClock in a test that waits";
    g_guardNow += milliseconds;  // so that a retry loop still ends
}

constexpr zav::platform::RetryClock kGuardClock{GuardNow, GuardSleep};

class RealClockGuard : public ::testing::Environment {
public:
    void SetUp() override { zav::platform::SetRetryClock(&kGuardClock); }
    void TearDown() override { zav::platform::SetRetryClock(nullptr); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new RealClockGuard);

}  // namespace
