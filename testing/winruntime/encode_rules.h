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

enum class EncodeCall { Query, QueryIOSurf, Init };

// Applies the rules to par in place, as Intel's runtime answers them at each
// call. Refused: a width or height that is not a multiple of 16 (Query
// MFX_ERR_UNSUPPORTED, the others MFX_ERR_INVALID_VIDEO_PARAM), a side of
// 16 and more than 172 frames a second (Query and QueryIOSurf
// MFX_ERR_UNSUPPORTED, Init MFX_ERR_INVALID_VIDEO_PARAM); at Init only, a
// TargetUsage above 7 and VBR without a target. Corrected, with
// MFX_WRN_INCOMPATIBLE_VIDEO_PARAM: a TargetUsage above 7 (to 7), an
// unknown rate control (to CBR), a GopRefDist above 1 (to 1: the encoder
// codes I and P pictures only, as a device without B slices), a bitrate
// below the minimum (raised), an odd crop (cut to even). QueryIOSurf
// reports refusals only. The rest of the frame description is the
// caller's to check.
mfxStatus ApplyEncodeRules(EncodeCall call, mfxInfoMFX* mfx);

// The async depth the encoder runs at when asked for 0, by the size of the
// (16-aligned) picture: 6 below 200000 samples, 5 below 500000, 4 below
// 900000, else 3. Any other depth is taken as asked.
mfxU16 EncodeAsyncDepth(mfxU16 asked, const mfxFrameInfo& info);

}  // namespace winrt
