// The corrections and refusals of Intel's H.264 hardware encoder at Query
// and Init, as far as the fields the stand-in reads go. Plain C++, so the
// native tests table them.
#pragma once

#include <mfxstructures.h>

namespace winrt {

// The lowest bitrate the encoder runs at, in kbit/s:
// 12 x Width x Height x frame rate / 700000 of the (16-aligned) FrameInfo,
// integer part.
mfxU32 MinimumKbps(const mfxFrameInfo& info);

// Applies the rules to par in place: MFX_ERR_INVALID_VIDEO_PARAM for a
// width or height of 16, more than 172 frames a second, a TargetUsage
// above 7, a rate control that is zero or unknown, or VBR without a
// target; MFX_WRN_INCOMPATIBLE_VIDEO_PARAM when it raised the bitrate to
// the minimum or cut an odd crop to even; MFX_ERR_NONE when it took par as
// it is. The rest of the frame description is the caller's to check.
mfxStatus ApplyEncodeRules(mfxInfoMFX* mfx);

// The async depth the encoder runs at when asked for 0, by the size of the
// (16-aligned) picture: 6 below 200000 samples, 5 below 500000, 4 below
// 900000, else 3. Any other depth is taken as asked.
mfxU16 EncodeAsyncDepth(mfxU16 asked, const mfxFrameInfo& info);

}  // namespace winrt
