// What a real GPU and its driver do wrong, scripted for the in-memory
// driver by ZAV_VADRV_FAULT, read once when the driver starts:
//   late:N        every task completes only after N status queries (or,
//                 for a blocking wait, after N polls of 1 ms)
//   never         tasks never complete; waits report a timeout
//   hang:N        from task N on, the GPU hangs: a wait answers
//                 VA_STATUS_ERROR_HW_BUSY and the coded buffer "bad bitstream"
//   busy:N        from task N on, the VPP wait answers a busy surface once
//   fail:N        from task N on, the coded buffer comes back empty
// Tasks are counted from 1 in submission order, encoder and VPP apart.
// Anything else fails the driver's start, so a typo cannot pass as "no fault".
#pragma once

#include <string>

namespace zavva {

struct FaultScript {
    enum class Kind { None, Late, Never, Hang, Busy, Fail } kind = Kind::None;
    unsigned count = 0;
};

// Throws std::invalid_argument for anything it does not know.
FaultScript ParseFaultScript(const std::string& text);

}  // namespace zavva
