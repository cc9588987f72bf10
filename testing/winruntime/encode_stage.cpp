#include "encode_stage.h"

#include <algorithm>
#include <cstring>

#include "frame_access.h"
#include "session.h"
#include "video_params.h"

namespace winrt {
namespace {

// Less than a third of a PCM picture, so an application that trusts the
// figure must grow its buffer twice.
mfxU16 BufferSizeInKB(const mfxFrameInfo& info) {
    const std::uint32_t mbs = (info.Width / 16u) * (info.Height / 16u);
    return static_cast<mfxU16>(std::max<std::uint32_t>(1, mbs * 384u / 3000u));
}

StreamShape ShapeOf(const mfxFrameInfo& info) {
    StreamShape shape;
    shape.width = info.Width;
    shape.height = info.Height;
    shape.cropWidth = info.CropW;
    shape.cropHeight = info.CropH;
    shape.fps = info.FrameRateExtD == 1 ? static_cast<int>(info.FrameRateExtN) : 0;
    return shape;
}

}  // namespace

mfxStatus CheckEncodeParams(const Session& session, const mfxVideoParam* par, bool init) {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    const mfxInfoMFX& mfx = par->mfx;
    if (mfx.CodecId != MFX_CODEC_AVC || !FrameInfoUsable(mfx.FrameInfo, MFX_FOURCC_NV12))
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (par->IOPattern != MFX_IOPATTERN_IN_VIDEO_MEMORY && par->IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (mfx.TargetUsage > MFX_TARGETUSAGE_BEST_SPEED) return MFX_ERR_INVALID_VIDEO_PARAM;
    // Lossless I_PCM needs neither B-frames nor more than one reference.
    if (mfx.GopRefDist > 1 || mfx.NumRefFrame > 1) return MFX_ERR_UNSUPPORTED;
    if (mfx.CodecProfile != 0 && mfx.CodecProfile != MFX_PROFILE_AVC_BASELINE &&
        mfx.CodecProfile != MFX_PROFILE_AVC_CONSTRAINED_BASELINE)
        return MFX_ERR_UNSUPPORTED;
    const mfxU32 ids[] = {MFX_EXTBUFF_CODING_OPTION};
    const mfxU32 sizes[] = {sizeof(mfxExtCodingOption)};
    const mfxStatus status = ExtBuffersKnown(*par, ids, sizes, 1);
    if (status != MFX_ERR_NONE) return status;
    const bool video = par->IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    if (init) return MemoryUsable(session, video);
    return video && !session.VideoMemoryUsable() ? MFX_ERR_UNSUPPORTED : MFX_ERR_NONE;
}

void EncodeRequest(const mfxVideoParam& par, mfxFrameAllocRequest* request) {
    const bool video = par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    const mfxU16 held = par.mfx.GopRefDist == 1 ? 0 : 1;
    *request = mfxFrameAllocRequest{};
    request->Info = par.mfx.FrameInfo;
    // The real encoder asks for decoder targets; Wine's DXVA2 decoder service
    // makes none (its CreateSurface answers E_NOTIMPL), so processor targets.
    request->Type = (video ? MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET : MFX_MEMTYPE_SYSTEM_MEMORY) |
                    MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE;
    request->NumFrameMin = static_cast<mfxU16>(held + 1);
    request->NumFrameSuggested = static_cast<mfxU16>(held + std::max<mfxU16>(par.AsyncDepth, 1));
}

EncodeStage::EncodeStage(Session& session, const mfxVideoParam& par)
    : m_session(session), m_par(par), m_shape(ShapeOf(par.mfx.FrameInfo)) {
    m_par.ExtParam = nullptr;
    m_par.NumExtParam = 0;
    m_par.mfx.GopRefDist = 1;
    m_par.mfx.NumRefFrame = 1;
    m_par.mfx.CodecProfile = MFX_PROFILE_AVC_CONSTRAINED_BASELINE;
    m_par.mfx.CodecLevel = static_cast<mfxU16>(LevelOf(m_shape));
    m_par.mfx.BufferSizeInKB = BufferSizeInKB(par.mfx.FrameInfo);
    m_par.mfx.BRCParamMultiplier = 1;
    m_gop = par.mfx.GopPicSize > 0 ? par.mfx.GopPicSize : 30;
    m_par.mfx.GopPicSize = static_cast<mfxU16>(m_gop);
    m_delay = par.mfx.GopRefDist == 1 ? 0 : 1;
}

EncodeStage::~EncodeStage() {
    for (Task& task : m_tasks) Release(task.frame);
    for (Frame& frame : m_waiting) Release(frame);
}

void EncodeStage::Release(Frame& frame) {
    if (frame.surface != nullptr && frame.surface->Data.Locked > 0) frame.surface->Data.Locked--;
    frame.surface = nullptr;
}

mfxU16 EncodeStage::FrameTypeOf(std::uint32_t index) const {
    if (index % static_cast<std::uint32_t>(m_gop) == 0)
        return MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
    return MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF;
}

mfxStatus EncodeStage::Code(Frame* frame) {
    if (frame->coded) return MFX_ERR_NONE;
    const mfxFrameAllocator& allocator = *m_session.Allocator();
    if (m_par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY) {
        const mfxStatus status = m_session.Device().CheckSurface(allocator, *frame->surface);
        if (status != MFX_ERR_NONE) return status;
    }
    LockedFrame locked;
    const bool video = m_par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxStatus status = locked.Lock(allocator, *frame->surface, video ? &m_session.Device() : nullptr, FrameUse::Read);
    if (status != MFX_ERR_NONE) return status;
    const mfxFrameData& d = locked.Data();
    const Nv12Picture picture{d.Y, d.Pitch, d.UV, d.Pitch, m_shape.width, m_shape.height};
    PictureCoding coding;
    const std::uint32_t gop = static_cast<std::uint32_t>(m_gop);
    coding.idr = frame->index % gop == 0;
    coding.frameNum = static_cast<int>(frame->index % gop);
    coding.idrPicId = static_cast<int>((frame->index / gop) & 0xFFFF);
    frame->bytes.clear();
    AppendPicture(m_shape, coding, picture, &frame->bytes);
    status = locked.Unlock();
    if (status != MFX_ERR_NONE) return status;
    frame->coded = true;
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::EncodeFrame(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* syncp) {
    if (bs == nullptr || syncp == nullptr) return MFX_ERR_NULL_PTR;
    *syncp = nullptr;
    if (bs->Data == nullptr) return MFX_ERR_NULL_PTR;
    if (static_cast<std::uint64_t>(bs->DataOffset) + bs->DataLength > bs->MaxLength) return MFX_ERR_UNDEFINED_BEHAVIOR;
    // Each picture needs a bitstream of its own until it is synced.
    for (const Task& task : m_tasks)
        if (task.bs == bs) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (surface != nullptr) {
        if (!SurfaceFits(surface->Info, m_par.mfx.FrameInfo)) return MFX_ERR_INVALID_VIDEO_PARAM;
        if (surface->Data.Locked != 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
        if (surface->Data.MemId == nullptr) return MFX_ERR_LOCK_MEMORY;
    }
    // The picture that comes out now: the oldest one held back, or this one.
    Frame incoming;
    if (surface != nullptr) {
        incoming.surface = surface;
        incoming.timeStamp = surface->Data.TimeStamp;
        incoming.index = m_submitted;
    }
    Frame* out = nullptr;
    if (!m_waiting.empty() && (surface == nullptr || m_waiting.size() >= m_delay)) out = &m_waiting.front();
    else if (surface != nullptr && m_delay == 0) out = &incoming;
    if (out == nullptr) {
        if (surface == nullptr) return MFX_ERR_MORE_DATA;  // drained
        surface->Data.Locked++;
        m_waiting.push_back(std::move(incoming));
        ++m_submitted;
        return MFX_ERR_MORE_DATA;
    }
    mfxStatus status = Code(out);
    if (status != MFX_ERR_NONE) return status;
    if (out->bytes.size() > bs->MaxLength - bs->DataOffset - bs->DataLength) return MFX_ERR_NOT_ENOUGH_BUFFER;

    Task task{m_session.NewEncodeSync(), bs, {}};
    if (out == &incoming) {
        surface->Data.Locked++;
        task.frame = std::move(incoming);
        ++m_submitted;
    } else {
        task.frame = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (surface != nullptr) {
            surface->Data.Locked++;
            m_waiting.push_back(std::move(incoming));
            ++m_submitted;
        }
    }
    *syncp = task.sync;
    m_tasks.push_back(std::move(task));
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::Complete(mfxSyncPoint syncp) {
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& t) { return t.sync == syncp; });
    if (found == m_tasks.end()) return MFX_ERR_UNDEFINED_BEHAVIOR;
    Task task = std::move(*found);
    m_tasks.erase(found);
    mfxBitstream* bs = task.bs;
    const std::vector<std::uint8_t>& bytes = task.frame.bytes;
    Release(task.frame);
    if (bs->Data == nullptr || static_cast<std::uint64_t>(bs->DataOffset) + bs->DataLength + bytes.size() > bs->MaxLength)
        return MFX_ERR_UNDEFINED_BEHAVIOR;  // the buffer changed under the task
    std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, bytes.data(), bytes.size());
    bs->DataLength += static_cast<mfxU32>(bytes.size());
    bs->TimeStamp = task.frame.timeStamp;
    bs->DecodeTimeStamp = static_cast<mfxI64>(task.frame.timeStamp);
    bs->FrameType = FrameTypeOf(task.frame.index);
    bs->PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::GetVideoParam(mfxVideoParam* par) const {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    const mfxU32 ids[] = {MFX_EXTBUFF_CODING_OPTION, MFX_EXTBUFF_CODING_OPTION_SPSPPS};
    const mfxU32 sizes[] = {sizeof(mfxExtCodingOption), sizeof(mfxExtCodingOptionSPSPPS)};
    const mfxStatus status = ExtBuffersKnown(*par, ids, sizes, 2);
    if (status != MFX_ERR_NONE) return status;
    if (auto* sets = reinterpret_cast<mfxExtCodingOptionSPSPPS*>(FindExtBuffer(*par, MFX_EXTBUFF_CODING_OPTION_SPSPPS))) {
        const auto sps = SequenceParameterSet(m_shape);
        const auto pps = PictureParameterSet();
        if (sets->SPSBuffer == nullptr || sets->PPSBuffer == nullptr) return MFX_ERR_NULL_PTR;
        if (sets->SPSBufSize < sps.size() || sets->PPSBufSize < pps.size()) return MFX_ERR_NOT_ENOUGH_BUFFER;
        std::memcpy(sets->SPSBuffer, sps.data(), sps.size());
        std::memcpy(sets->PPSBuffer, pps.data(), pps.size());
        sets->SPSBufSize = static_cast<mfxU16>(sps.size());
        sets->PPSBufSize = static_cast<mfxU16>(pps.size());
    }
    CopyKeepingExtBuffers(m_par, par);
    return MFX_ERR_NONE;
}

}  // namespace winrt
