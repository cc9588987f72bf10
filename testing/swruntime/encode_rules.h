// The corrections and refusals of Intel's H.264 hardware encoder, for the
// fields this stand-in reads, as Intel's runtime answers them at each call.
// They run before libx264 sees the parameters, so that an application meets
// the same answers here as on a real runtime.
#pragma once

#include <mfxstructures.h>

namespace swrt {

enum class EncodeCall { Query, QueryIOSurf, Init };

// Corrects par in place. Refused: a width or height that is not a multiple
// of 16 (QueryIOSurf and Init MFX_ERR_INVALID_VIDEO_PARAM, Query
// MFX_ERR_UNSUPPORTED), a side of 16 and more than 172 frames a second
// (Query and QueryIOSurf MFX_ERR_UNSUPPORTED, Init
// MFX_ERR_INVALID_VIDEO_PARAM); at Init only, a TargetUsage above 7 and a
// bitrate control without a target. Corrected, with
// MFX_WRN_INCOMPATIBLE_VIDEO_PARAM: a TargetUsage above 7 (to 7), an
// unknown rate control (to CBR), a GopRefDist beyond GopPicSize (to
// GopPicSize - 1) or above 1 in a profile without B-frames (to 1), an odd
// crop (to even). QueryIOSurf reports no correction, only refusals.
mfxStatus ApplyEncodeRules(EncodeCall call, mfxVideoParam* par);

// What Init fills in where the application left the choice to the
// encoder: GopRefDist 3 (at most GopPicSize), TargetUsage 4, the async
// depth by picture size, CBR for no rate control.
void ApplyEncodeDefaults(mfxVideoParam* par);

}  // namespace swrt
