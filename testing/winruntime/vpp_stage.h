// VPP of the stand-in: RGB4 to NV12 with scaling and nothing else, with the
// matrix and range of an attached mfxExtVPPVideoSignalInfo, on
// surfaces reached through the allocator. RunFrameVPPAsync only takes the
// frame: both surfaces stay locked (Data.Locked) until its task has run on
// the session's queue, and the pixels are read and written then.
#pragma once

#include <mfxvideo.h>

#include "picture_conversion.h"
#include "runtime_script.h"

namespace winrt {

class Session;

// Checks par for what this VPP can do: MFX_ERR_NONE, or the status to refuse
// it with. QueryIOSurf and Init share it.
mfxStatus CheckVppParams(const Session& session, const mfxVideoParam* par, bool init);
// The two requests: RGB4 processor targets in, NV12 processor targets out
// (the surface kinds that Wine's Direct3D 9 makes).
void VppRequests(const mfxVideoParam& par, mfxFrameAllocRequest request[2]);

class VppStage {
public:
    VppStage(Session& session, const mfxVideoParam& par);
    mfxStatus Run(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp);
    mfxStatus GetVideoParam(mfxVideoParam* par) const;

private:
    // The task's work: the conversion itself.
    mfxStatus Convert(mfxFrameSurface1* in, mfxFrameSurface1* out);

    Session& m_session;
    mfxVideoParam m_par;  // extension buffers not kept
    YcbcrConversion m_conversion;  // from the signal description, if any
    bool m_videoIn;
    bool m_videoOut;
    BurstCounter m_calls;
    std::uint32_t m_taken = 0;
    // A failure the stage keeps until it is closed, as Intel's VPP does.
    mfxStatus m_failed = MFX_ERR_NONE;
    std::uint32_t m_resetsAtInit = 0;
};

}  // namespace winrt
