// A clock for the encoder's retry loops that moves only when told: each
// sleep advances it by the time asked for (or by a set step, for a sleep that
// oversleeps), and a test can advance it from anywhere, e.g. for an SDK call
// that takes long. Every sleep is recorded. One lives at a time; it is
// installed while it exists, and the clock it replaced comes back after it.
#ifndef ZAV_TESTING_FAKE_CLOCK_H
#define ZAV_TESTING_FAKE_CLOCK_H

#include <cstdint>
#include <vector>

#include "platform/retry_clock.h"

class FakeRetryClock {
public:
    // Starts just below the wrap, so that a budget that ignores it shows.
    FakeRetryClock() {
        State() = Data();
        State().now = 0xFFFFFFFFu - 5000;
        zav::platform::SetRetryClock(&kClock);
    }
    ~FakeRetryClock() { zav::platform::SetRetryClock(previous_); }
    FakeRetryClock(const FakeRetryClock&) = delete;
    FakeRetryClock& operator=(const FakeRetryClock&) = delete;

    // 0: a sleep takes exactly what it asks for.
    void SetSleepStep(uint32_t milliseconds) { State().sleepStep = milliseconds; }
    void Advance(uint32_t milliseconds) { State().now += milliseconds; }
    const std::vector<uint32_t>& Sleeps() const { return State().sleeps; }
    void ClearSleeps() { State().sleeps.clear(); }

private:
    struct Data {
        uint32_t now = 0;
        uint32_t sleepStep = 0;
        std::vector<uint32_t> sleeps;
    };
    static Data& State() {
        static Data data;
        return data;
    }
    static uint32_t Now() { return State().now; }
    static void Sleep(uint32_t milliseconds) {
        State().sleeps.push_back(milliseconds);
        State().now += State().sleepStep != 0 ? State().sleepStep : milliseconds;
    }
    static constexpr zav::platform::RetryClock kClock{Now, Sleep};
    const zav::platform::RetryClock* previous_ = &zav::platform::GetRetryClock();
};

// The operating system's clock, for the length of a test that drives a real
// device (Wine's Direct3D, or DXVK's over lavapipe): there a texture may
// really still be drawing, and the retry loop must give the GPU real time.
// Such a test asserts no wait; one that does installs FakeRetryClock.
class MachineRetryClock {
public:
    MachineRetryClock() { zav::platform::SetRetryClock(nullptr); }
    ~MachineRetryClock() { zav::platform::SetRetryClock(previous_); }
    MachineRetryClock(const MachineRetryClock&) = delete;
    MachineRetryClock& operator=(const MachineRetryClock&) = delete;

private:
    const zav::platform::RetryClock* previous_ = &zav::platform::GetRetryClock();
};

#endif
