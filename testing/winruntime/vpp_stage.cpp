#include "vpp_stage.h"

#include <utility>

#include "frame_access.h"
#include "picture_conversion.h"
#include "session.h"
#include "task_queue.h"
#include "video_params.h"

namespace winrt {
namespace {

constexpr mfxU16 kVppAutoAsyncDepth = 5;

// One memory kind on a side of the pattern; whether it is video memory.
bool MemorySide(mfxU16 pattern, mfxU16 video, mfxU16 system, bool* isVideo) {
    // With both bits set, side equals neither flag, and with none it is 0, so both cases are
    // refused.
    const mfxU16 side = pattern & (video | system);
    *isVideo = side == video;
    return side == video || side == system;
}

// The values Intel's VPP takes in a signal description; any other is
// MFX_ERR_INVALID_VIDEO_PARAM there.
bool KnownMatrix(mfxU16 m) {
    return m == MFX_TRANSFERMATRIX_UNKNOWN || m == MFX_TRANSFERMATRIX_BT601 || m == MFX_TRANSFERMATRIX_BT709;
}
bool KnownRange(mfxU16 r) {
    return r == MFX_NOMINALRANGE_UNKNOWN || r == MFX_NOMINALRANGE_0_255 || r == MFX_NOMINALRANGE_16_235;
}

// Without a description (or with an unknown matrix or range) VPP makes
// BT.601 at limited range.
YcbcrConversion ConversionOf(const mfxVideoParam& par) {
    YcbcrConversion c;
    if (auto* vsi = reinterpret_cast<mfxExtVPPVideoSignalInfo*>(FindExtBuffer(par, MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO))) {
        c.bt709 = vsi->Out.TransferMatrix == MFX_TRANSFERMATRIX_BT709;
        c.fullRange = vsi->Out.NominalRange == MFX_NOMINALRANGE_0_255;
    }
    return c;
}

}  // namespace

mfxStatus CheckVppParams(const Session& session, const mfxVideoParam* par, bool init) {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    bool videoIn = false, videoOut = false;
    const mfxU16 known = MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_IN_SYSTEM_MEMORY |
                         MFX_IOPATTERN_OUT_VIDEO_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
    if ((par->IOPattern & ~known) != 0 ||
        !MemorySide(par->IOPattern, MFX_IOPATTERN_IN_VIDEO_MEMORY, MFX_IOPATTERN_IN_SYSTEM_MEMORY, &videoIn) ||
        !MemorySide(par->IOPattern, MFX_IOPATTERN_OUT_VIDEO_MEMORY, MFX_IOPATTERN_OUT_SYSTEM_MEMORY, &videoOut))
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (!FrameInfoUsable(par->vpp.In, MFX_FOURCC_RGB4) || !FrameInfoUsable(par->vpp.Out, MFX_FOURCC_NV12))
        return MFX_ERR_INVALID_VIDEO_PARAM;
    // It converts and scales; a frame rate change would need more.
    if (static_cast<std::uint64_t>(par->vpp.In.FrameRateExtN) * par->vpp.Out.FrameRateExtD !=
        static_cast<std::uint64_t>(par->vpp.Out.FrameRateExtN) * par->vpp.In.FrameRateExtD)
        return MFX_ERR_UNSUPPORTED;
    const mfxU32 ids[] = {MFX_EXTBUFF_VPP_DONOTUSE, MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO};
    const mfxU32 sizes[] = {sizeof(mfxExtVPPDoNotUse), sizeof(mfxExtVPPVideoSignalInfo)};
    mfxStatus status = ExtBuffersKnown(*par, ids, sizes, 2);
    if (status != MFX_ERR_NONE) return status;
    if (auto* dnu = reinterpret_cast<mfxExtVPPDoNotUse*>(FindExtBuffer(*par, MFX_EXTBUFF_VPP_DONOTUSE))) {
        if (dnu->NumAlg > 0 && dnu->AlgList == nullptr) return MFX_ERR_NULL_PTR;
    }
    if (auto* vsi = reinterpret_cast<mfxExtVPPVideoSignalInfo*>(FindExtBuffer(*par, MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO))) {
        if (!KnownMatrix(vsi->In.TransferMatrix) || !KnownMatrix(vsi->Out.TransferMatrix) ||
            !KnownRange(vsi->In.NominalRange) || !KnownRange(vsi->Out.NominalRange))
            return MFX_ERR_INVALID_VIDEO_PARAM;
        // Studio-range RGB in is more than this VPP converts.
        if (vsi->In.NominalRange == MFX_NOMINALRANGE_16_235) return MFX_ERR_UNSUPPORTED;
    }
    if (videoIn != videoOut) return MFX_ERR_UNSUPPORTED;  // one memory kind a session
    // Surfaces are asked for before Init, but video memory already needs its device.
    if (init) return MemoryUsable(session, videoIn);
    return videoIn && !session.VideoMemoryUsable() ? MFX_ERR_UNSUPPORTED : MFX_ERR_NONE;
}

void VppRequests(const mfxVideoParam& par, mfxFrameAllocRequest request[2]) {
    const bool video = (par.IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY) != 0;
    const mfxU16 memory = video ? MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET : MFX_MEMTYPE_SYSTEM_MEMORY;
    // Depth 0 leaves the choice to the runtime; Intel's VPP then counts 5.
    const mfxU16 depth = par.AsyncDepth > 0 ? par.AsyncDepth : kVppAutoAsyncDepth;
    request[0] = mfxFrameAllocRequest{};
    request[0].Info = par.vpp.In;
    request[0].Type = memory | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN;
    request[0].NumFrameMin = 1;
    request[0].NumFrameSuggested = depth;
    request[1] = mfxFrameAllocRequest{};
    request[1].Info = par.vpp.Out;
    request[1].Type = memory | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT;
    request[1].NumFrameMin = 1;
    request[1].NumFrameSuggested = 1;
}

VppStage::VppStage(Session& session, const mfxVideoParam& par)
    : m_session(session), m_par(par), m_conversion(ConversionOf(par)),
      m_calls(session.Script().vppBusy, session.Script().vppWarn),
      m_resetsAtInit(session.Tasks().Resets()) {
    m_par.ExtParam = nullptr;
    m_par.NumExtParam = 0;
    m_videoIn = (par.IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY) != 0;
    m_videoOut = (par.IOPattern & MFX_IOPATTERN_OUT_VIDEO_MEMORY) != 0;
}

mfxStatus VppStage::Run(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp) {
    if (syncp == nullptr || out == nullptr) return MFX_ERR_NULL_PTR;
    *syncp = nullptr;
    const RuntimeScript& planned = m_session.Script();
    if (m_failed == MFX_ERR_NONE && m_session.Tasks().Resets() > m_resetsAtInit) m_failed = MFX_ERR_GPU_HANG;
    if (m_failed == MFX_ERR_NONE && planned.deviceFail.vpp != 0 && m_taken >= planned.deviceFail.vpp)
        m_failed = MFX_ERR_DEVICE_FAILED;
    if (m_failed != MFX_ERR_NONE) return m_failed;
    if (in == nullptr) return MFX_ERR_MORE_DATA;  // nothing is ever held back
    if (!SurfaceFits(in->Info, m_par.vpp.In) || !SurfaceFits(out->Info, m_par.vpp.Out))
        return MFX_ERR_INVALID_VIDEO_PARAM;
    // An output still in a task's hands is not the application's to hand
    // in; an input may be, as a GPU only reads it (and reads it when the
    // task runs, whatever was written into it meanwhile).
    if (out->Data.Locked != 0 || in == out) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (in->Data.MemId == nullptr || out->Data.MemId == nullptr) return MFX_ERR_LOCK_MEMORY;
    const mfxFrameAllocator& allocator = *m_session.Allocator();
    if (m_videoIn) {
        mfxStatus status = m_session.Device().CheckSurface(allocator, *in);
        if (status == MFX_ERR_NONE) status = m_session.Device().CheckRenderTarget(allocator, *out);
        if (status != MFX_ERR_NONE) return status;
    }
    const mfxStatus scripted = m_calls.Next();
    if (scripted != MFX_ERR_NONE) return scripted;  // a warning without a sync point: nothing taken
    m_calls.Taken();
    const std::uint32_t index = ++m_taken;
    const RuntimeScript& script = m_session.Script();
    in->Data.Locked++;
    out->Data.Locked++;
    out->Data.TimeStamp = in->Data.TimeStamp;
    out->Data.FrameOrder = in->Data.FrameOrder;
    const bool fails = script.fail.vpp == index;
    TaskQueue::Work work;
    work.drop = [in, out] {
        in->Data.Locked--;
        out->Data.Locked--;
    };
    work.run = [this, in, out, fails, drop = work.drop] {
        const mfxStatus status = fails ? MFX_ERR_DEVICE_FAILED : Convert(in, out);
        drop();
        return status;
    };
    TaskQueue::Trouble trouble;
    trouble.hangs = script.hang.vpp == index;
    trouble.hangWaits = trouble.hangs ? script.hangWaits : 0;
    trouble.lateWaits = script.late.vpp == index ? script.lateWaits : 0;
    const TaskQueue::TaskId id = m_session.Tasks().Submit(std::move(work), script.workMs, trouble, 0);
    m_session.SetProducer(out, id);
    *syncp = Session::SyncOf(id);
    return MFX_ERR_NONE;
}

mfxStatus VppStage::Convert(mfxFrameSurface1* in, mfxFrameSurface1* out) {
    const mfxFrameAllocator& allocator = *m_session.Allocator();
    LockedFrame source, target;
    mfxStatus status = source.Lock(allocator, *in, m_videoIn ? &m_session.Device() : nullptr, FrameUse::Read);
    if (status != MFX_ERR_NONE) return status;
    status = target.Lock(allocator, *out, m_videoOut ? &m_session.Device() : nullptr, FrameUse::Write);
    if (status != MFX_ERR_NONE) return status;
    const mfxFrameData& s = source.Data();
    const mfxFrameData& t = target.Data();
    const mfxFrameInfo& si = in->Info;
    const mfxFrameInfo& ti = out->Info;
    const Rgb4Picture from{s.B, s.Pitch, si.CropW, si.CropH};
    const Nv12Picture to{t.Y, t.Pitch, t.UV, t.Pitch, ti.CropW, ti.CropH};
    ConvertRgb4ToNv12(from, to, m_conversion);
    if ((status = source.Unlock()) != MFX_ERR_NONE || (status = target.Unlock()) != MFX_ERR_NONE) return status;
    return MFX_ERR_NONE;
}

mfxStatus VppStage::GetVideoParam(mfxVideoParam* par) const {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    CopyKeepingExtBuffers(m_par, par);
    return MFX_ERR_NONE;
}

}  // namespace winrt
