// The clock and the pause of the encoder's retry loops and waits. Every loop
// that tries again measures its budget here and sleeps here, so a test can
// put in a clock of its own and run a budget of a minute in no real time.
#ifndef ZAV_PLATFORM_RETRY_CLOCK_H
#define ZAV_PLATFORM_RETRY_CLOCK_H

#include <cstdint>

namespace zav::platform {

struct RetryClock {
    // Milliseconds on a clock that never goes back; it may wrap, so only
    // differences of two readings mean anything.
    uint32_t (*now)();
    void (*sleep)(uint32_t milliseconds);
};

// The clock in use: the operating system's unless a test installed another.
const RetryClock& GetRetryClock();
// Installs clock (null: the operating system's again); the caller keeps it alive.
void SetRetryClock(const RetryClock* clock);

// Milliseconds since start on the clock in use, across a wrap.
inline uint32_t ElapsedSince(uint32_t start) { return GetRetryClock().now() - start; }

}  // namespace zav::platform

#endif
