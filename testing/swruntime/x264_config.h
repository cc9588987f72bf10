// Turns the application's ENCODE parameters into libx264's.
#pragma once

#include <mfxvideo.h>

#include <cstdint>

extern "C" {
#include <x264.h>
}

namespace swrt {

// The attached coding option, or null.
const mfxExtCodingOption* FindCodingOption(const mfxVideoParam& par);

// The attached signal description, or null.
const mfxExtVideoSignalInfo* FindSignalInfo(const mfxVideoParam& par);

// Target usage 1..7 to x264's presets slower..superfast; 0 means balanced.
const char* PresetForTargetUsage(mfxU16 targetUsage);

// MFX_ERR_NONE when every extension buffer is one this encoder acts on,
// each once; otherwise the status Init refuses them with.
mfxStatus CheckEncodeExtBuffers(const mfxVideoParam& par);

// MFX_ERR_NONE, or MFX_WRN_INCOMPATIBLE_VIDEO_PARAM when a value of the
// signal description was out of range and replaced as Intel's encoder
// replaces it; a negative status refuses par.
mfxStatus BuildX264Params(const mfxVideoParam& par, x264_param_t* out);

// Size of the bitstream buffer the encoder asks for: never less than a raw
// NV12 picture, so that any single frame fits.
mfxU16 BufferSizeInKB(const mfxFrameInfo& info);

}  // namespace swrt
