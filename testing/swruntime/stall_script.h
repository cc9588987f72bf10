// What a test scripts into the stand-in's GPU, read from the environment
// variable ZAV_SWRUNTIME_SCRIPT when a session opens: comma-separated
// entries, each once at most. Every task finishes inside its call; the
// script only changes what the waits and the later calls answer.
//   late=STAGE:N:WAITS   the N-th task (from 1) of STAGE (vpp or encode)
//                        answers MFX_WRN_IN_EXECUTION to the first WAITS
//                        waits that reach it, then MFX_ERR_NONE (its sync
//                        point stays valid): a GPU that falls behind and
//                        catches up; a later task waits behind it
//   hang=STAGE:N[:WAITS] the N-th task never finishes; with WAITS, the
//                        WAITS-th wait that reaches it answers
//                        MFX_ERR_GPU_HANG, as Windows resets a hung engine,
//                        and from then on every call of either stage
//                        answers MFX_ERR_GPU_HANG until that stage is closed
//   device-fail=STAGE:N  once STAGE took N frames, every later call of it
//                        answers MFX_ERR_DEVICE_FAILED until it is closed,
//                        while the tasks it accepted before still complete
#pragma once

#include <mfxdefs.h>

#include <cstdint>
#include <string>

namespace swrt {

enum class Stage { None, Vpp, Encode };

struct StallScript {
    Stage lateStage = Stage::None;
    std::uint32_t lateTask = 0;
    std::uint32_t lateWaits = 0;
    Stage hangStage = Stage::None;
    std::uint32_t hangTask = 0;
    std::uint32_t hangWaits = 0;  // 0: the task never ends
    Stage failStage = Stage::None;
    std::uint32_t failAfter = 0;
};

// False for anything but the entries above: a mistyped script must not run
// on defaults.
bool ParseStallScript(const std::string& text, StallScript* script);

}  // namespace swrt
