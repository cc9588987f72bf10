/*
 * Holds one shared pointer, through which callers get the clock that was installed last.
 */
#include "platform/retry_clock.h"

#include "platform/platform.h"

namespace zav::platform {
namespace {

const RetryClock kSystemClock{MonotonicMilliseconds, SleepMilliseconds};
const RetryClock* g_pRetryClock = &kSystemClock;

}  // namespace

const RetryClock& GetRetryClock() { return *g_pRetryClock; }

// Null selects kSystemClock, so the pointer is never null and GetRetryClock dereferences it
// unchecked.
void SetRetryClock(const RetryClock* clock) { g_pRetryClock = clock != nullptr ? clock : &kSystemClock; }

}  // namespace zav::platform
