// The async depth each stage runs at, which is how many surfaces it suggests:
// one per operation the application may keep in flight. Depth 0 leaves the
// choice to the runtime, which picks as Intel's does: VPP 5, the encoder by
// picture size.
#pragma once

#include <cstdint>

#include <mfxstructures.h>

namespace swrt {

inline std::uint16_t VppDepth(std::uint16_t asyncDepth) { return asyncDepth ? asyncDepth : 5; }

// 6 below 200000 samples of the (16-aligned) picture, 5 below 500000, 4
// below 900000, else 3.
inline std::uint16_t EncodeDepth(std::uint16_t asyncDepth, const mfxFrameInfo& info) {
    if (asyncDepth) return asyncDepth;
    const std::uint32_t samples = static_cast<std::uint32_t>(info.Width) * info.Height;
    return samples < 200000 ? 6 : samples < 500000 ? 5 : samples < 900000 ? 4 : 3;
}

}  // namespace swrt
