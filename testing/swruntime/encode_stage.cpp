#include "encode_stage.h"

#include <algorithm>
#include <cstring>

#include "encode_rules.h"
#include "surface_access.h"
#include "surface_counts.h"
#include "x264_config.h"

namespace swrt {
namespace {

// Closes an encoder on every early return until an EncodeStage takes it over; the stage then holds
// a raw pointer and closes it in its destructor.
struct EncoderCloser {
    void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
using EncoderPtr = std::unique_ptr<x264_t, EncoderCloser>;

mfxU16 FrameTypeOf(const x264_picture_t& picture) {
    switch (picture.i_type) {
        case X264_TYPE_IDR: return MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
        case X264_TYPE_I: return MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF;
        case X264_TYPE_P: return MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF;
        case X264_TYPE_BREF: return MFX_FRAMETYPE_B | MFX_FRAMETYPE_REF;
        default: return MFX_FRAMETYPE_B;
    }
}

// Copies the unit, start code included, because x264 owns the payload memory and reuses it in
// later calls.
std::vector<std::uint8_t> NalBytes(const x264_nal_t& nal) {
    return std::vector<std::uint8_t>(nal.p_payload, nal.p_payload + nal.i_payload);
}

// Of two statuses that both let the call go on, the first warning.
mfxStatus Worse(mfxStatus a, mfxStatus b) { return a != MFX_ERR_NONE ? a : b; }

}  // namespace

mfxStatus EncodeStage::Query(const mfxVideoParam& in, mfxVideoParam* out) {
    mfxVideoParam par = in;
    const mfxStatus sts = ApplyEncodeRules(EncodeCall::Query, &par);
    if (sts < MFX_ERR_NONE) return sts;
    // What this encoder cannot do at all, whatever Init would be given.
    const mfxFrameInfo& fi = par.mfx.FrameInfo;
    if (par.mfx.CodecId != MFX_CODEC_AVC || fi.FourCC != MFX_FOURCC_NV12 ||
        fi.ChromaFormat != MFX_CHROMAFORMAT_YUV420 || fi.PicStruct != MFX_PICSTRUCT_PROGRESSIVE ||
        !(par.IOPattern & MFX_IOPATTERN_IN_SYSTEM_MEMORY) || CheckEncodeExtBuffers(par) != MFX_ERR_NONE)
        return MFX_ERR_UNSUPPORTED;
    // The answer goes into the caller's structure, its own buffers kept.
    par.ExtParam = out->ExtParam;
    par.NumExtParam = out->NumExtParam;
    *out = par;
    return sts;
}

mfxStatus EncodeStage::QueryIOSurf(const mfxVideoParam& asked, mfxFrameAllocRequest* request) {
    mfxVideoParam par = asked;
    const mfxStatus sts = ApplyEncodeRules(EncodeCall::QueryIOSurf, &par);
    if (sts < MFX_ERR_NONE) return sts;
    ApplyEncodeDefaults(&par);
    // How many frames x264 holds back does not depend on the bitrate, which
    // only Init insists on.
    if (par.mfx.RateControlMethod != MFX_RATECONTROL_CQP && par.mfx.TargetKbps == 0) par.mfx.TargetKbps = 1000;
    x264_param_t params;
    const mfxStatus built = BuildX264Params(par, &params);
    if (built < MFX_ERR_NONE) return built;
    // How many frames x264 may hold back decides how many surfaces stay
    // locked; an encoder opened with the same settings knows.
    EncoderPtr probe(x264_encoder_open(&params));
    if (!probe) return MFX_ERR_INVALID_VIDEO_PARAM;
    const int delayed = x264_encoder_maximum_delayed_frames(probe.get());
    *request = mfxFrameAllocRequest{};
    request->Info = par.mfx.FrameInfo;
    request->Type = MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_EXTERNAL_FRAME;
    const int count = std::max(delayed, 0) + par.AsyncDepth;
    request->NumFrameMin = request->NumFrameSuggested = static_cast<mfxU16>(std::min(count, 0xFFFF));
    return sts;
}

mfxStatus EncodeStage::Open(const mfxVideoParam& asked, std::unique_ptr<EncodeStage>* out) {
    mfxVideoParam par = asked;
    const mfxStatus ruled = ApplyEncodeRules(EncodeCall::Init, &par);
    if (ruled < MFX_ERR_NONE) return ruled;
    ApplyEncodeDefaults(&par);
    x264_param_t params;
    const mfxStatus built = BuildX264Params(par, &params);
    if (built < MFX_ERR_NONE) return built;
    EncoderPtr encoder(x264_encoder_open(&params));
    if (!encoder) return MFX_ERR_INVALID_VIDEO_PARAM;
    x264_encoder_parameters(encoder.get(), &params);
    // libx264 keeps fewer B-frames in a row than a GOP may hold: the
    // distance it runs with is a correction too.
    const mfxStatus cut = params.i_bframe + 1 != par.mfx.GopRefDist ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
    std::unique_ptr<EncodeStage> stage(new EncodeStage(par, encoder.get(), params));
    encoder.release();

    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(stage->m_encoder, &nals, &count) < 0) return MFX_ERR_UNKNOWN;
    for (int i = 0; i < count; ++i) {
        if (nals[i].i_type == NAL_SPS) stage->m_sps = NalBytes(nals[i]);
        if (nals[i].i_type == NAL_PPS) stage->m_pps = NalBytes(nals[i]);
    }
    if (stage->m_sps.size() < 8 || stage->m_pps.size() < 5) return MFX_ERR_UNKNOWN;
    *out = std::move(stage);
    return Worse(Worse(ruled, cut), built);
}

EncodeStage::EncodeStage(const mfxVideoParam& par, x264_t* encoder, const x264_param_t& params)
    : m_par(par), m_encoder(encoder), m_params(params) {
    if (const mfxExtCodingOption* co = FindCodingOption(par)) m_codingOption = *co;
    // The extension buffers belong to the caller and may be gone after Init, so the stored copy
    // must not point to them. The coding option was copied just above.
    m_par.ExtParam = nullptr;
    m_par.NumExtParam = 0;
    m_par.mfx.BufferSizeInKB = BufferSizeInKB(par.mfx.FrameInfo);
    // The distance between reference frames is one more than the B-frames between them: 0 B-frames
    // give 1, 2 give 3.
    m_par.mfx.GopRefDist = static_cast<mfxU16>(params.i_bframe + 1);
    m_par.mfx.NumRefFrame = static_cast<mfxU16>(params.i_frame_reference);
    m_par.mfx.TargetUsage = par.mfx.TargetUsage ? par.mfx.TargetUsage : mfxU16{MFX_TARGETUSAGE_BALANCED};
    m_minBufferBytes = m_par.mfx.BufferSizeInKB * 1000u;
}

EncodeStage::~EncodeStage() {
    // Closing joins x264's threads, so nothing of it runs once the session
    // (and with it the library) goes away.
    x264_encoder_close(m_encoder);
    for (mfxFrameSurface1* surface : m_held)
        if (surface->Data.Locked) --surface->Data.Locked;
}

void EncodeStage::Collect(x264_nal_t* nals, int size, const x264_picture_t& picture) {
    // The opaque pointer set in Submit comes back with the picture and names its surface. Output
    // can leave in another order than input, so the surface is searched for; one entry and one
    // lock go per picture.
    auto held = std::find(m_held.begin(), m_held.end(), static_cast<mfxFrameSurface1*>(picture.opaque));
    if (held != m_held.end()) {
        if ((*held)->Data.Locked) --(*held)->Data.Locked;
        m_held.erase(held);
    }
    if (size <= 0) return;
    Output output;
    // x264 hands out the units of one picture back to back in one buffer.
    output.bytes.assign(nals[0].p_payload, nals[0].p_payload + size);
    output.pts = static_cast<mfxU64>(picture.i_pts);
    output.dts = picture.i_dts;
    output.frameType = FrameTypeOf(picture);
    m_outputs.push_back(std::move(output));
}

mfxStatus EncodeStage::Submit(const mfxFrameAllocator* allocator, mfxFrameSurface1* surface) {
    const mfxFrameInfo& fi = m_par.mfx.FrameInfo;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t in;
    x264_picture_t out;
    x264_picture_init(&in);
    x264_picture_init(&out);
    int size = 0;
    {
        LockedSurface locked(allocator, *surface);
        if (locked.Status() != MFX_ERR_NONE) return locked.Status();
        if (!locked.Data().Y || !locked.Data().UV) return MFX_ERR_LOCK_MEMORY;
        const int pitch = static_cast<int>(locked.Pitch());
        in.img.i_csp = X264_CSP_NV12;
        in.img.i_plane = 2;
        // Chroma has half the rows, and its U and V bytes alternate, so its column must be even.
        // With CropX 5, CropY 10 and pitch 64, luma starts at 645 and chroma at 5 * 64 + 4 = 324.
        in.img.plane[0] = locked.Data().Y + fi.CropY * pitch + fi.CropX;
        in.img.plane[1] = locked.Data().UV + (fi.CropY / 2) * pitch + (fi.CropX & ~1);
        in.img.i_stride[0] = in.img.i_stride[1] = pitch;
        const mfxU64 ts = surface->Data.TimeStamp;
        // A surface without a time stamp gets one from the frame count in 90 kHz units: at
        // 30000/1001 fps, frame 2 gets 2 * 90000 * 1001 / 30000 = 6006.
        in.i_pts = ts == static_cast<mfxU64>(MFX_TIMESTAMP_UNKNOWN)
                       ? static_cast<int64_t>(m_framesIn * 90000 * fi.FrameRateExtD / fi.FrameRateExtN)
                       : static_cast<int64_t>(ts);
        in.opaque = surface;
        ++surface->Data.Locked;
        m_held.push_back(surface);
        // x264 copies the picture during this call.
        size = x264_encoder_encode(m_encoder, &nals, &count, &in, &out);
    }
    ++m_framesIn;
    if (size < 0) return MFX_ERR_UNKNOWN;
    if (size > 0 || out.opaque) Collect(nals, size, out);
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::Flush() {
    // Stops at the first output, because EncodeFrame delivers one frame per call; the caller
    // repeats the call for the rest.
    while (m_outputs.empty() && x264_encoder_delayed_frames(m_encoder) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        x264_picture_init(&out);
        const int size = x264_encoder_encode(m_encoder, &nals, &count, nullptr, &out);
        if (size < 0) return MFX_ERR_UNKNOWN;
        Collect(nals, size, out);
    }
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::EncodeFrame(const mfxFrameAllocator* allocator, mfxFrameSurface1* surface,
                                   mfxBitstream* bs) {
    // The offset is tested first so that the subtraction cannot wrap: MaxLength 100 with
    // DataOffset 120 is refused before 100 - 120 is computed.
    if (!bs->Data || bs->DataOffset > bs->MaxLength || bs->DataLength > bs->MaxLength - bs->DataOffset)
        return bs->Data ? mfxStatus{MFX_ERR_UNDEFINED_BEHAVIOR} : mfxStatus{MFX_ERR_NULL_PTR};
    const std::uint32_t room = bs->MaxLength - bs->DataOffset - bs->DataLength;

    if (surface && surface != m_consumedSurface) {
        // A real encoder refuses a buffer below its reported size before it
        // takes the surface; the caller grows the buffer and repeats.
        if (room < m_minBufferBytes) return MFX_ERR_NOT_ENOUGH_BUFFER;
        if (mfxStatus sts = Submit(allocator, surface); sts != MFX_ERR_NONE) return sts;
    } else if (!surface) {
        if (mfxStatus sts = Flush(); sts != MFX_ERR_NONE) return sts;
    }
    m_consumedSurface = nullptr;
    if (m_outputs.empty()) return MFX_ERR_MORE_DATA;

    Output& front = m_outputs.front();
    // The frame stays queued. Remembering the surface lets a repeated call with a larger buffer
    // skip Submit and go straight to the copy.
    if (front.bytes.size() > room) {
        m_consumedSurface = surface;
        return MFX_ERR_NOT_ENOUGH_BUFFER;
    }
    std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, front.bytes.data(), front.bytes.size());
    bs->DataLength += static_cast<mfxU32>(front.bytes.size());
    bs->TimeStamp = front.pts;
    bs->DecodeTimeStamp = front.dts;
    bs->FrameType = front.frameType;
    bs->PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    m_outputs.pop_front();
    return MFX_ERR_NONE;
}

mfxStatus EncodeStage::GetVideoParam(mfxVideoParam* par) const {
    mfxExtBuffer** ext = par->ExtParam;
    const mfxU16 numExt = par->NumExtParam;
    *par = m_par;
    par->ExtParam = ext;
    par->NumExtParam = numExt;
    par->mfx.CodecProfile = m_sps[5];
    par->mfx.CodecLevel = m_sps[7];
    for (mfxU16 i = 0; ext && i < numExt; ++i) {
        if (!ext[i]) return MFX_ERR_NULL_PTR;
        if (ext[i]->BufferId == MFX_EXTBUFF_CODING_OPTION_SPSPPS) {
            auto* spspps = reinterpret_cast<mfxExtCodingOptionSPSPPS*>(ext[i]);
            if (ext[i]->BufferSz < sizeof(*spspps) || !spspps->SPSBuffer || !spspps->PPSBuffer)
                return MFX_ERR_NULL_PTR;
            if (spspps->SPSBufSize < m_sps.size() || spspps->PPSBufSize < m_pps.size())
                return MFX_ERR_NOT_ENOUGH_BUFFER;
            std::memcpy(spspps->SPSBuffer, m_sps.data(), m_sps.size());
            std::memcpy(spspps->PPSBuffer, m_pps.data(), m_pps.size());
            spspps->SPSBufSize = static_cast<mfxU16>(m_sps.size());
            spspps->PPSBufSize = static_cast<mfxU16>(m_pps.size());
        } else if (ext[i]->BufferId == MFX_EXTBUFF_VIDEO_SIGNAL_INFO &&
                   ext[i]->BufferSz == sizeof(mfxExtVideoSignalInfo)) {
            // What the SPS says, as x264 kept it.
            auto* vsi = reinterpret_cast<mfxExtVideoSignalInfo*>(ext[i]);
            const x264_param_t& p = m_params;
            vsi->VideoFormat = static_cast<mfxU16>(p.vui.i_vidformat);
            vsi->VideoFullRange = static_cast<mfxU16>(p.vui.b_fullrange > 0);
            vsi->ColourDescriptionPresent =
                static_cast<mfxU16>(p.vui.i_colorprim != 2 || p.vui.i_transfer != 2 || p.vui.i_colmatrix != 2);
            vsi->ColourPrimaries = static_cast<mfxU16>(p.vui.i_colorprim);
            vsi->TransferCharacteristics = static_cast<mfxU16>(p.vui.i_transfer);
            vsi->MatrixCoefficients = static_cast<mfxU16>(p.vui.i_colmatrix);
        } else if (ext[i]->BufferId == MFX_EXTBUFF_CODING_OPTION &&
                   ext[i]->BufferSz >= sizeof(mfxExtCodingOption)) {
            auto* co = reinterpret_cast<mfxExtCodingOption*>(ext[i]);
            *co = m_codingOption;
            co->Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
            co->Header.BufferSz = sizeof(mfxExtCodingOption);
        }
    }
    return MFX_ERR_NONE;
}

}  // namespace swrt
