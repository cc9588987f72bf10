#include "vpp_stage.h"

#include <libyuv/scale_argb.h>

#include "picture_conversion.h"
#include "surface_access.h"
#include "surface_counts.h"

namespace swrt {
namespace {

// The sums are formed as int, so an offset of 65535 plus a size of 2 does not wrap to a small
// value that would pass.
bool CropFits(const mfxFrameInfo& info) {
    return info.CropW > 0 && info.CropH > 0 && info.CropX + info.CropW <= info.Width &&
           info.CropY + info.CropH <= info.Height;
}

// As Intel's VPP checks a picture: sizes that are multiples of 16 and a
// crop inside. An odd crop is taken as it is, and converted whole.
bool PictureFits(const mfxFrameInfo& info) {
    return info.Width % 16 == 0 && info.Height % 16 == 0 && CropFits(info);
}

bool SystemMemoryBoth(mfxU16 pattern) {
    return (pattern & MFX_IOPATTERN_IN_SYSTEM_MEMORY) && (pattern & MFX_IOPATTERN_OUT_SYSTEM_MEMORY);
}

// The values Intel's VPP takes in a signal description; any other is
// MFX_ERR_INVALID_VIDEO_PARAM there.
bool KnownMatrix(mfxU16 m) {
    return m == MFX_TRANSFERMATRIX_UNKNOWN || m == MFX_TRANSFERMATRIX_BT601 || m == MFX_TRANSFERMATRIX_BT709;
}
bool KnownRange(mfxU16 r) {
    return r == MFX_NOMINALRANGE_UNKNOWN || r == MFX_NOMINALRANGE_0_255 || r == MFX_NOMINALRANGE_16_235;
}

const mfxExtVPPVideoSignalInfo* FindSignalInfo(const mfxVideoParam& par) {
    for (mfxU16 i = 0; par.ExtParam && i < par.NumExtParam; ++i)
        if (par.ExtParam[i]->BufferId == MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO)
            return reinterpret_cast<const mfxExtVPPVideoSignalInfo*>(par.ExtParam[i]);
    return nullptr;
}

// Only the two buffers this VPP acts on, each once and of its own size, as
// Intel's VPP refuses an unknown or repeated id.
mfxStatus CheckExtBuffers(const mfxVideoParam& par) {
    if (par.NumExtParam == 0) return MFX_ERR_NONE;
    if (!par.ExtParam) return MFX_ERR_NULL_PTR;
    bool seen[2] = {false, false};
    for (mfxU16 i = 0; i < par.NumExtParam; ++i) {
        const mfxExtBuffer* ext = par.ExtParam[i];
        if (!ext) return MFX_ERR_NULL_PTR;
        const int kind = ext->BufferId == MFX_EXTBUFF_VPP_DONOTUSE ? 0
                         : ext->BufferId == MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO ? 1 : -1;
        const mfxU32 size = kind == 0 ? sizeof(mfxExtVPPDoNotUse) : sizeof(mfxExtVPPVideoSignalInfo);
        if (kind < 0 || seen[kind] || ext->BufferSz != size) return MFX_ERR_INVALID_VIDEO_PARAM;
        seen[kind] = true;
    }
    if (const mfxExtVPPVideoSignalInfo* vsi = FindSignalInfo(par)) {
        if (!KnownMatrix(vsi->In.TransferMatrix) || !KnownMatrix(vsi->Out.TransferMatrix) ||
            !KnownRange(vsi->In.NominalRange) || !KnownRange(vsi->Out.NominalRange))
            return MFX_ERR_INVALID_VIDEO_PARAM;
        // Studio-range RGB in is more than this stand-in converts.
        if (vsi->In.NominalRange == MFX_NOMINALRANGE_16_235) return MFX_ERR_UNSUPPORTED;
    }
    return MFX_ERR_NONE;
}

}  // namespace

VppStage::Conversion VppStage::ConversionOf(const mfxVideoParam& par) {
    Conversion c;
    // Without a description (or with an unknown one) VPP makes BT.601 at
    // limited range.
    if (const mfxExtVPPVideoSignalInfo* vsi = FindSignalInfo(par)) {
        c.bt709 = vsi->Out.TransferMatrix == MFX_TRANSFERMATRIX_BT709;
        c.fullRange = vsi->Out.NominalRange == MFX_NOMINALRANGE_0_255;
    }
    return c;
}

VppStage::VppStage(const mfxVideoParam& par) : m_par(par), m_conversion(ConversionOf(par)) {
    m_par.ExtParam = nullptr;
    m_par.NumExtParam = 0;
}

mfxStatus VppStage::Validate(const mfxVideoParam& par) {
    const mfxFrameInfo& in = par.vpp.In;
    const mfxFrameInfo& out = par.vpp.Out;
    if (in.FourCC != MFX_FOURCC_RGB4 || out.FourCC != MFX_FOURCC_NV12) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (!PictureFits(in) || !PictureFits(out)) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (!SystemMemoryBoth(par.IOPattern)) return MFX_ERR_INVALID_VIDEO_PARAM;
    return CheckExtBuffers(par);
}

void VppStage::FillRequests(const mfxVideoParam& par, mfxFrameAllocRequest request[2]) {
    const mfxU16 count = VppDepth(par.AsyncDepth);
    const mfxU16 external = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_EXTERNAL_FRAME;
    request[0] = mfxFrameAllocRequest{};
    request[0].Info = par.vpp.In;
    request[0].Type = external | MFX_MEMTYPE_FROM_VPPIN;
    request[0].NumFrameMin = request[0].NumFrameSuggested = count;
    request[1] = mfxFrameAllocRequest{};
    request[1].Info = par.vpp.Out;
    request[1].Type = external | MFX_MEMTYPE_FROM_VPPOUT;
    request[1].NumFrameMin = request[1].NumFrameSuggested = count;
}

mfxStatus VppStage::Run(const mfxFrameAllocator* allocator, mfxFrameSurface1* in, mfxFrameSurface1* out) {
    if (!out) return MFX_ERR_NULL_PTR;
    if (!in) return MFX_ERR_MORE_DATA;  // nothing is ever held back

    // The surfaces' own crops decide, as they may differ from the Init sizes.
    const mfxFrameInfo& si = in->Info.CropW ? in->Info : m_par.vpp.In;
    const mfxFrameInfo& di = out->Info.CropW ? out->Info : m_par.vpp.Out;
    if (!CropFits(si) || !CropFits(di) || si.CropW > m_par.vpp.In.Width || si.CropH > m_par.vpp.In.Height ||
        di.CropW > m_par.vpp.Out.Width || di.CropH > m_par.vpp.Out.Height)
        return MFX_ERR_INVALID_VIDEO_PARAM;

    LockedSurface src(allocator, *in);
    if (src.Status() != MFX_ERR_NONE) return src.Status();
    LockedSurface dst(allocator, *out);
    if (dst.Status() != MFX_ERR_NONE) return dst.Status();
    if (!src.Data().B || !dst.Data().Y || !dst.Data().UV) return MFX_ERR_LOCK_MEMORY;

    const int srcPitch = static_cast<int>(src.Pitch());
    const int dstPitch = static_cast<int>(dst.Pitch());
    const std::uint8_t* argb = src.Data().B + si.CropY * srcPitch + si.CropX * 4;
    int argbPitch = srcPitch;
    if (si.CropW != di.CropW || si.CropH != di.CropH) {
        m_scaled.resize(static_cast<std::size_t>(di.CropW) * di.CropH * 4);
        if (libyuv::ARGBScale(argb, srcPitch, si.CropW, si.CropH, m_scaled.data(), di.CropW * 4, di.CropW,
                              di.CropH, libyuv::kFilterBox) != 0)
            return MFX_ERR_UNKNOWN;
        argb = m_scaled.data();
        argbPitch = di.CropW * 4;
    }
    std::uint8_t* y = dst.Data().Y + di.CropY * dstPitch + di.CropX;
    std::uint8_t* uv = dst.Data().UV + (di.CropY / 2) * dstPitch + (di.CropX & ~1);
    // The Windows stand-in's integer conversion: a 2x2 box of samples for
    // each chroma pair, sited as H.264 decoders expect, with the matrix asked
    // for. libswscale's RGB input shifted the chroma by a column at small sizes.
    winrt::ConvertRgb4ToNv12({argb, argbPitch, di.CropW, di.CropH},
                             {y, dstPitch, uv, dstPitch, di.CropW, di.CropH},
                             {m_conversion.bt709, m_conversion.fullRange});

    out->Data.TimeStamp = in->Data.TimeStamp;
    out->Data.FrameOrder = in->Data.FrameOrder;
    return MFX_ERR_NONE;
}

void VppStage::GetVideoParam(mfxVideoParam* par) const {
    // The caller's extension buffer list is put back after the copy, since m_par carries none and
    // would wipe it.
    mfxExtBuffer** ext = par->ExtParam;
    const mfxU16 numExt = par->NumExtParam;
    *par = m_par;
    par->ExtParam = ext;
    par->NumExtParam = numExt;
}

}  // namespace swrt
