// What a test scripts into the stand-in's timing, read from the environment
// variable ZAV_WINRUNTIME_SCRIPT when a session opens: comma-separated
// entries, each once at most.
//   work=MS              virtual milliseconds each VPP and ENCODE task takes
//                        (default 1) on the work clock of SyncOperation's
//                        waits
//   behind=N             how far the GPU may fall behind by itself: a task
//                        with N newer ones handed out completes without a
//                        wait (default 2); a large N is late completion, a
//                        task then runs only when it or a later one is
//                        waited for long enough
//   vpp-busy=EVERY:COUNT before every EVERY-th frame VPP takes, COUNT
//                        MFX_WRN_DEVICE_BUSY answers that take nothing
//   encode-busy=EVERY:COUNT  the same for ENCODE
//   encode-warn=EVERY:STATUS before every EVERY-th call ENCODE serves, one
//                        answer of warning STATUS without a sync point
//   vpp-warn=EVERY:STATUS    the same for VPP
//   hang=STAGE:N[:WAITS] the N-th task (from 1) of STAGE (vpp or encode)
//                        never completes; with WAITS, the WAITS-th wait
//                        that reaches it ends it in MFX_ERR_GPU_HANG, as
//                        Windows resets a hung engine, and from then on
//                        every call of either stage answers
//                        MFX_ERR_GPU_HANG until that stage is closed
//   late=STAGE:N:WAITS   the N-th task of STAGE answers
//                        MFX_WRN_IN_EXECUTION to the first WAITS waits that
//                        reach it, however long, then runs as any other (its
//                        sync point stays valid): a GPU that falls behind
//                        and catches up
//   device-fail=STAGE:N  once STAGE took N frames, every later call of it
//                        answers MFX_ERR_DEVICE_FAILED until it is closed,
//                        while the tasks it accepted before still complete
//   fail=STAGE:N         the N-th task of STAGE fails when it runs
//                        (MFX_ERR_DEVICE_FAILED)
//   small-buffer=KB      ENCODE advertises a BufferSizeInKB of KB (meant to
//                        be below one coded picture) and, as older runtimes
//                        do, answers MFX_ERR_NOT_ENOUGH_BUFFER, taking
//                        nothing, when the picture that comes out of the
//                        call would not fit the bitstream's free room (its
//                        largest size: the coded size is known only once
//                        the task runs)
// Plain C++, so the native tests read it too.
#pragma once

#include <mfxdefs.h>

#include <cstdint>
#include <string>

namespace winrt {

// A burst of answers before every EVERY-th accepted call; EVERY 0: never.
struct Burst {
    std::uint32_t every = 0;
    std::uint32_t count = 0;   // answers in a burst
    mfxStatus status = MFX_ERR_NONE;
};

// The N-th task of a stage (from 1); 0: none.
struct StageTask {
    std::uint32_t vpp = 0;
    std::uint32_t encode = 0;
};

struct RuntimeScript {
    std::uint32_t workMs = 1;
    std::uint32_t behind = 2;
    Burst vppBusy, encodeBusy, vppWarn, encodeWarn;
    StageTask hang, fail, late, deviceFail;
    std::uint32_t hangWaits = 0;  // 0: the hung task never ends
    std::uint32_t lateWaits = 0;
    std::uint32_t smallBufferKB = 0;  // 0: the buffer size holds any picture
};

// False for anything but the entries above (an unknown key, a repeated one,
// a number out of range, a warning that is not positive): a test whose
// script is mistyped must not run on defaults.
bool ParseRuntimeScript(const std::string& text, RuntimeScript* script);

// Counts one stage's calls against its bursts: Next() answers the scripted
// status for a call that is to take nothing, MFX_ERR_NONE for a call that
// goes on; Taken() records that such a call was served.
class BurstCounter {
public:
    BurstCounter() = default;
    BurstCounter(const Burst& busy, const Burst& warn) : m_busy(busy), m_warn(warn) {}
    mfxStatus Next();
    void Taken() { ++m_served, m_busyLeft = 0, m_warnLeft = 0, m_armed = false; }

private:
    Burst m_busy, m_warn;
    std::uint32_t m_served = 0;
    std::uint32_t m_busyLeft = 0;
    std::uint32_t m_warnLeft = 0;
    bool m_armed = false;
};

}  // namespace winrt
