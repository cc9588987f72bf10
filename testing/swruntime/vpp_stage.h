// VPP of the stand-in runtime: RGB4 to NV12 with the matrix and range of an
// attached mfxExtVPPVideoSignalInfo (BT.601, limited range without one),
// scaled when the crop sizes differ. It keeps no frame, so a flush has
// nothing.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <vector>

namespace swrt {

class VppStage {
public:
    static mfxStatus Validate(const mfxVideoParam& par);
    static void FillRequests(const mfxVideoParam& par, mfxFrameAllocRequest request[2]);

    explicit VppStage(const mfxVideoParam& par);
    VppStage(const VppStage&) = delete;
    VppStage& operator=(const VppStage&) = delete;

    mfxStatus Run(const mfxFrameAllocator* allocator, mfxFrameSurface1* in, mfxFrameSurface1* out);
    void GetVideoParam(mfxVideoParam* par) const;

private:
    struct Conversion {
        bool bt709 = false;
        bool fullRange = false;
    };
    static Conversion ConversionOf(const mfxVideoParam& par);

    mfxVideoParam m_par;
    Conversion m_conversion;
    std::vector<std::uint8_t> m_scaled;
};

}  // namespace swrt
