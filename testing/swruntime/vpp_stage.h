// VPP of the stand-in runtime: RGB4 to NV12 (BT.601, limited range), scaled
// when the crop sizes differ. It keeps no frame, so a flush has nothing.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <vector>

namespace swrt {

class VppStage {
public:
    static mfxStatus Validate(const mfxVideoParam& par);
    static void FillRequests(const mfxVideoParam& par, mfxFrameAllocRequest request[2]);

    explicit VppStage(const mfxVideoParam& par) : m_par(par) {
        m_par.ExtParam = nullptr;
        m_par.NumExtParam = 0;
    }

    mfxStatus Run(const mfxFrameAllocator* allocator, mfxFrameSurface1* in, mfxFrameSurface1* out);
    void GetVideoParam(mfxVideoParam* par) const;

private:
    mfxVideoParam m_par;
    std::vector<std::uint8_t> m_scaled;
};

}  // namespace swrt
