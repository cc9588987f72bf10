#include "encode_stage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "encode_params.h"
#include "frame_access.h"
#include "session.h"
#include "video_params.h"

namespace winrt {

mfxStatus CheckEncodeParams(const Session& session, EncodeCall call, const mfxVideoParam* par, mfxVideoParam* corrected) {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    const mfxStatus status = CorrectEncodeParams(call, par, corrected);
    if (status < MFX_ERR_NONE) return status;
    const bool video = par->IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    const mfxStatus memory =
        call == EncodeCall::Init ? MemoryUsable(session, video) : video && !session.VideoMemoryUsable() ? MFX_ERR_UNSUPPORTED : MFX_ERR_NONE;
    if (memory != MFX_ERR_NONE) return memory;
    return status;
}

EncodeStage::EncodeStage(Session& session, const mfxVideoParam& par)
    : m_session(session), m_par(RunningParams(par, session.Script().smallBufferKB)), m_shape(ShapeOf(par)),
      m_calls(session.Script().encodeBusy, session.Script().encodeWarn),
      m_resetsAtInit(session.Tasks().Resets()) {
    m_pictureBytes = session.Script().smallBufferKB != 0 ? LargestPictureBytes(par.mfx.FrameInfo) : 0;
    m_gop = m_par.mfx.GopPicSize;
    m_delay = par.mfx.GopRefDist == 1 ? 0 : 1;
}

// Tasks have run by now (the session finishes them before a stage goes);
// what is left are frames held back.
EncodeStage::~EncodeStage() {
    for (Frame& frame : m_waiting) Release(frame);
}

// Undoes what EncodeFrame did when it took the frame: one count off Data.Locked and one entry out
// of m_held. Erasing by iterator removes a single entry, where erasing by value would remove all
// equal ones.
void EncodeStage::Release(const Frame& frame) {
    if (frame.surface == nullptr) return;
    if (frame.surface->Data.Locked > 0) frame.surface->Data.Locked--;
    const auto held = m_held.find(frame.surface);
    if (held != m_held.end()) m_held.erase(held);
}

mfxU16 EncodeStage::FrameTypeOf(std::uint32_t index) const {
    // Code must use the same test for coding.idr, or the reported type would differ from the
    // picture: with a GOP of 30, frames 0, 30 and 60 are IDR.
    if (index % static_cast<std::uint32_t>(m_gop) == 0)
        return MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
    return MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF;
}

mfxStatus EncodeStage::Start() {
    const bool video = m_par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    if (!video || m_session.DeviceType() != MFX_HANDLE_D3D11_DEVICE) return MFX_ERR_NONE;
    m_reconstruct.reset(new ReconstructFrames(m_session.Device(), *m_session.Allocator()));
    // The reference and the picture being coded.
    const mfxStatus status =
        m_reconstruct->Alloc(m_par.mfx.FrameInfo, static_cast<mfxU16>(m_par.mfx.NumRefFrame + 1));
    if (status != MFX_ERR_NONE) m_reconstruct.reset();
    return status;
}

mfxStatus EncodeStage::Code(const Frame& frame, std::vector<std::uint8_t>* bytes) {
    const mfxFrameAllocator& allocator = *m_session.Allocator();
    LockedFrame locked;
    const bool video = m_par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxStatus status = locked.Lock(allocator, *frame.surface, video ? &m_session.Device() : nullptr, FrameUse::Read);
    if (status != MFX_ERR_NONE) return status;
    const mfxFrameData& d = locked.Data();
    const Nv12Picture picture{d.Y, d.Pitch, d.UV, d.Pitch, m_shape.width, m_shape.height};
    PictureCoding coding;
    const std::uint32_t gop = static_cast<std::uint32_t>(m_gop);
    coding.idr = frame.index % gop == 0;
    coding.frameNum = static_cast<int>(frame.index % gop);
    coding.idrPicId = static_cast<int>((frame.index / gop) & 0xFFFF);
    AppendPicture(m_shape, coding, picture, bytes);
    // Lossless coding: the reconstructed picture is the source.
    if (m_reconstruct && (status = m_reconstruct->Store(d)) != MFX_ERR_NONE) return status;
    return locked.Unlock();
}

mfxStatus EncodeStage::Deliver(const Frame& frame, mfxBitstream* bs) {
    std::vector<std::uint8_t> bytes;
    const mfxStatus status = Code(frame, &bytes);
    // Given back before the status is looked at, so that a failed picture does not leave its
    // surface locked or its bitstream refused for good. The pixels have been read by now and the
    // time stamp was copied at submission.
    Release(frame);
    m_bitstreams.erase(bs);
    if (status != MFX_ERR_NONE) return status;
    if (bs->Data == nullptr || static_cast<std::uint64_t>(bs->DataOffset) + bs->DataLength > bs->MaxLength)
        return MFX_ERR_UNDEFINED_BEHAVIOR;  // the buffer changed under the task
    // What does not fit is cut, unreported, as the hardware encoder does.
    const std::size_t room = bs->MaxLength - bs->DataOffset - bs->DataLength;
    const std::size_t size = std::min(room, bytes.size());
    // Appended after data already in the bitstream, which is why DataLength grows instead of being
    // set.
    std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, bytes.data(), size);
    bs->DataLength += static_cast<mfxU32>(size);
    bs->TimeStamp = frame.timeStamp;
    // Without B-frames, pictures are decoded in the order they are shown, so both times are equal.
    bs->DecodeTimeStamp = static_cast<mfxI64>(frame.timeStamp);
    bs->FrameType = FrameTypeOf(frame.index);
    bs->PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::EncodeFrame(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* syncp) {
    if (bs == nullptr || syncp == nullptr) return MFX_ERR_NULL_PTR;
    *syncp = nullptr;
    const RuntimeScript& planned = m_session.Script();
    if (m_failed == MFX_ERR_NONE && m_session.Tasks().Resets() > m_resetsAtInit) m_failed = MFX_ERR_GPU_HANG;
    if (m_failed == MFX_ERR_NONE && planned.deviceFail.encode != 0 && m_submitted >= planned.deviceFail.encode)
        m_failed = MFX_ERR_DEVICE_FAILED;
    if (m_failed != MFX_ERR_NONE) return m_failed;
    if (bs->Data == nullptr) return MFX_ERR_NULL_PTR;
    if (static_cast<std::uint64_t>(bs->DataOffset) + bs->DataLength > bs->MaxLength) return MFX_ERR_UNDEFINED_BEHAVIOR;
    // Each picture needs a bitstream of its own until its task ran.
    if (m_bitstreams.count(bs) != 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (surface != nullptr) {
        if (!SurfaceHoldsPicture(surface->Info, m_par.mfx.FrameInfo)) return MFX_ERR_INVALID_VIDEO_PARAM;
        // A surface locked by a VPP task is its output on the way; one this
        // encoder still holds is not the application's to hand in again.
        if (Holds(surface) || (surface->Data.Locked != 0 && m_session.ProducerOf(surface) == 0))
            return MFX_ERR_UNDEFINED_BEHAVIOR;
        if (surface->Data.MemId == nullptr) return MFX_ERR_LOCK_MEMORY;
        if (m_par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY) {
            const mfxStatus status = m_session.Device().CheckSurface(*m_session.Allocator(), *surface);
            if (status != MFX_ERR_NONE) return status;
        }
    } else if (m_waiting.empty()) {
        return MFX_ERR_MORE_DATA;  // drained
    }
    // The room for the largest picture, checked before a frame is taken.
    const std::uint64_t needed = static_cast<std::uint64_t>(m_par.mfx.BufferSizeInKB) * m_par.mfx.BRCParamMultiplier * 1000u;
    const std::uint64_t room = static_cast<std::uint64_t>(bs->MaxLength) - bs->DataOffset - bs->DataLength;
    if (room < needed) return MFX_ERR_NOT_ENOUGH_BUFFER;
    // An older runtime: a buffer size below one picture, and a refusal for
    // the picture that would come out now when it may not fit.
    const bool pictureOut = surface == nullptr || m_waiting.size() + 1 > m_delay;
    if (pictureOut && room < m_pictureBytes) return MFX_ERR_NOT_ENOUGH_BUFFER;
    const mfxStatus scripted = m_calls.Next();
    if (scripted != MFX_ERR_NONE) return scripted;  // a warning without a sync point: nothing taken
    m_calls.Taken();

    if (surface != nullptr) {
        Frame incoming;
        incoming.surface = surface;
        incoming.timeStamp = surface->Data.TimeStamp;
        incoming.index = m_submitted++;
        incoming.producer = m_session.ProducerOf(surface);
        surface->Data.Locked++;
        m_held.insert(surface);
        m_waiting.push_back(incoming);
    }
    // The picture that comes out now: the oldest one, once enough are held
    // back (or when draining).
    if (surface != nullptr && m_waiting.size() <= m_delay) return MFX_ERR_MORE_DATA;
    const Frame out = m_waiting.front();
    m_waiting.pop_front();

    const RuntimeScript& script = m_session.Script();
    const std::uint32_t index = ++m_tasksIssued;
    const bool fails = script.fail.encode == index;
    m_bitstreams.insert(bs);
    TaskQueue::Work work;
    work.drop = [this, out, bs] {
        Release(out);
        m_bitstreams.erase(bs);
    };
    work.run = [this, out, bs, fails, drop = work.drop] {
        if (!fails) return Deliver(out, bs);
        drop();
        return MFX_ERR_DEVICE_FAILED;
    };
    TaskQueue::Trouble trouble;
    trouble.hangs = script.hang.encode == index;
    trouble.hangWaits = trouble.hangs ? script.hangWaits : 0;
    trouble.lateWaits = script.late.encode == index ? script.lateWaits : 0;
    const TaskQueue::TaskId id = m_session.Tasks().Submit(std::move(work), script.workMs, trouble, out.producer);
    *syncp = Session::SyncOf(id);
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::GetVideoParam(mfxVideoParam* par) const {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    const mfxU32 ids[] = {MFX_EXTBUFF_CODING_OPTION, MFX_EXTBUFF_CODING_OPTION_SPSPPS, MFX_EXTBUFF_VIDEO_SIGNAL_INFO};
    const mfxU32 sizes[] = {sizeof(mfxExtCodingOption), sizeof(mfxExtCodingOptionSPSPPS),
                            sizeof(mfxExtVideoSignalInfo)};
    const mfxStatus status = ExtBuffersKnown(*par, ids, sizes, 3);
    if (status != MFX_ERR_NONE) return status;
    if (auto* vsi = reinterpret_cast<mfxExtVideoSignalInfo*>(FindExtBuffer(*par, MFX_EXTBUFF_VIDEO_SIGNAL_INFO))) {
        // What the SPS says.
        vsi->VideoFormat = static_cast<mfxU16>(m_shape.videoFormat);
        vsi->VideoFullRange = m_shape.fullRange ? 1 : 0;
        vsi->ColourDescriptionPresent = m_shape.colourDescription ? 1 : 0;
        vsi->ColourPrimaries = static_cast<mfxU16>(m_shape.colourPrimaries);
        vsi->TransferCharacteristics = static_cast<mfxU16>(m_shape.transferCharacteristics);
        vsi->MatrixCoefficients = static_cast<mfxU16>(m_shape.matrixCoefficients);
    }
    if (auto* sets = reinterpret_cast<mfxExtCodingOptionSPSPPS*>(FindExtBuffer(*par, MFX_EXTBUFF_CODING_OPTION_SPSPPS))) {
        const auto sps = SequenceParameterSet(m_shape);
        const auto pps = PictureParameterSet();
        if (sets->SPSBuffer == nullptr || sets->PPSBuffer == nullptr) return MFX_ERR_NULL_PTR;
        if (sets->SPSBufSize < sps.size() || sets->PPSBufSize < pps.size()) return MFX_ERR_INVALID_VIDEO_PARAM;
        std::memcpy(sets->SPSBuffer, sps.data(), sps.size());
        std::memcpy(sets->PPSBuffer, pps.data(), pps.size());
        sets->SPSBufSize = static_cast<mfxU16>(sps.size());
        sets->PPSBufSize = static_cast<mfxU16>(pps.size());
    }
    CopyKeepingExtBuffers(m_par, par);
    return MFX_ERR_NONE;
}

}  // namespace winrt
