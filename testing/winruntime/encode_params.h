// What the stand-in's encoder makes of the application's parameters: the
// hardware encoder's corrections and refusals, the surfaces it asks for and
// the parameters it runs with. Plain C++ without the session, so the native
// tests set it beside Intel's runtime.
#pragma once

#include <mfxvideo.h>

#include <cstdint>

#include "encode_rules.h"
#include "pcm_h264_writer.h"

namespace winrt {

// MFX_ERR_NONE or MFX_WRN_INCOMPATIBLE_VIDEO_PARAM with the parameters the
// encoder would run with in `corrected`, or the status to refuse par with;
// whether the session can reach the memory is the caller's to check.
mfxStatus CorrectEncodeParams(EncodeCall call, const mfxVideoParam* par, mfxVideoParam* corrected);

// Video memory on a Direct3D 9 device: processor targets, the NV12 surfaces
// Wine's Direct3D 9 makes (decoder targets it does not); on a Direct3D 11
// device decoder targets, as Intel's runtime asks.
void EncodeRequest(const mfxVideoParam& par, mfxHandleType device, mfxFrameAllocRequest* request);

// What GetVideoParam reports for corrected parameters: no extension
// buffers, the depth, GOP, TargetUsage and rate control chosen where left
// open, no B-frames, the
// buffer size a picture needs (or smallBufferKB, when a test scripts it).
mfxVideoParam RunningParams(const mfxVideoParam& corrected, std::uint32_t smallBufferKB);

// Room for the largest picture the writer can make.
std::uint32_t LargestPictureBytes(const mfxFrameInfo& info);

// The stream the parameters describe, as the writer codes it.
StreamShape ShapeOf(const mfxVideoParam& par);

}  // namespace winrt
