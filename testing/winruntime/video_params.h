// Checks of the parameters that VPP and ENCODE are started with, shared by
// their Query, QueryIOSurf and Init calls.
#pragma once

#include <mfxvideo.h>

namespace winrt {

// A picture description a stage can work with: the format, a size that is
// a multiple of 16 up to 4096, a crop inside it starting at the corner, a
// frame rate, progressive; NV12 also 4:2:0 (the chroma format of an RGB4
// picture is never read). An odd crop is usable, as Intel's VPP takes it
// unchanged; the encoder cuts it to even before it looks here.
bool FrameInfoUsable(const mfxFrameInfo& info, mfxU32 fourcc);

// MFX_ERR_NONE when every extension buffer is one of the given ids with its
// proper size; MFX_ERR_NULL_PTR for a missing list or buffer,
// MFX_ERR_INVALID_VIDEO_PARAM otherwise.
mfxStatus ExtBuffersKnown(const mfxVideoParam& par, const mfxU32* ids, const mfxU32* sizes, int count);

// Copies the parameters into `to`, keeping to's own extension buffer list.
void CopyKeepingExtBuffers(const mfxVideoParam& from, mfxVideoParam* to);

// The first extension buffer with the id, or null.
mfxExtBuffer* FindExtBuffer(const mfxVideoParam& par, mfxU32 id);

}  // namespace winrt
