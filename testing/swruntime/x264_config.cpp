#include "x264_config.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace swrt {

const mfxExtCodingOption* FindCodingOption(const mfxVideoParam& par) {
    if (!par.ExtParam) return nullptr;
    for (mfxU16 i = 0; i < par.NumExtParam; ++i) {
        const mfxExtBuffer* ext = par.ExtParam[i];
        if (ext && ext->BufferId == MFX_EXTBUFF_CODING_OPTION && ext->BufferSz >= sizeof(mfxExtCodingOption))
            return reinterpret_cast<const mfxExtCodingOption*>(ext);
    }
    return nullptr;
}

const mfxExtVideoSignalInfo* FindSignalInfo(const mfxVideoParam& par) {
    for (mfxU16 i = 0; par.ExtParam && i < par.NumExtParam; ++i) {
        const mfxExtBuffer* ext = par.ExtParam[i];
        if (ext && ext->BufferId == MFX_EXTBUFF_VIDEO_SIGNAL_INFO && ext->BufferSz == sizeof(mfxExtVideoSignalInfo))
            return reinterpret_cast<const mfxExtVideoSignalInfo*>(ext);
    }
    return nullptr;
}

const char* PresetForTargetUsage(mfxU16 targetUsage) {
    static const char* const kPresets[] = {"slower", "slow", "medium", "fast", "faster", "veryfast", "superfast"};
    if (targetUsage == 0) targetUsage = MFX_TARGETUSAGE_BALANCED;
    if (targetUsage > 7) return nullptr;
    return kPresets[targetUsage - 1];
}

mfxU16 BufferSizeInKB(const mfxFrameInfo& info) {
    const std::uint64_t raw = static_cast<std::uint64_t>(info.Width) * info.Height * 3 / 2;
    return static_cast<mfxU16>(std::min<std::uint64_t>((raw + 999) / 1000, 0xFFFF));
}

namespace {

constexpr int kSliceThreads = 4;

const char* ProfileName(mfxU16 profile) {
    switch (profile & 0xFF) {
        case MFX_PROFILE_AVC_BASELINE: return "baseline";
        case MFX_PROFILE_AVC_MAIN: return "main";
        case MFX_PROFILE_AVC_HIGH: return "high";
        default: return nullptr;
    }
}

// The buffers this encoder acts on, each once, as Intel's encoder refuses an
// unknown or repeated id.
mfxStatus CheckExtBuffers(const mfxVideoParam& par) {
    if (par.NumExtParam == 0) return MFX_ERR_NONE;
    if (!par.ExtParam) return MFX_ERR_NULL_PTR;
    bool option = false, signal = false;
    for (mfxU16 i = 0; i < par.NumExtParam; ++i) {
        const mfxExtBuffer* ext = par.ExtParam[i];
        if (!ext) return MFX_ERR_INVALID_VIDEO_PARAM;
        bool* seen = ext->BufferId == MFX_EXTBUFF_CODING_OPTION && ext->BufferSz >= sizeof(mfxExtCodingOption)
                         ? &option
                     : ext->BufferId == MFX_EXTBUFF_VIDEO_SIGNAL_INFO && ext->BufferSz == sizeof(mfxExtVideoSignalInfo)
                         ? &signal
                         : nullptr;
        if (!seen || *seen) return MFX_ERR_INVALID_VIDEO_PARAM;
        *seen = true;
    }
    return MFX_ERR_NONE;
}

// Intel's encoder takes any video format up to 8 and any 8-bit code, puts
// "unspecified" (5, 2) or 0 for the flags in place of other values, and says
// so with a warning; the SPS then carries what it kept.
mfxStatus ApplySignalInfo(const mfxVideoParam& par, x264_param_t* p) {
    const mfxExtVideoSignalInfo* vsi = FindSignalInfo(par);
    if (!vsi) return MFX_ERR_NONE;
    bool changed = false;
    const auto kept = [&changed](mfxU16 value, mfxU16 most, mfxU16 otherwise) {
        if (value <= most) return static_cast<int>(value);
        changed = true;
        return static_cast<int>(otherwise);
    };
    p->vui.i_vidformat = kept(vsi->VideoFormat, 8, 5);
    p->vui.b_fullrange = kept(vsi->VideoFullRange, 1, 0);
    const bool described = kept(vsi->ColourDescriptionPresent, 1, 0) == 1;
    const int primaries = kept(vsi->ColourPrimaries, 255, 2);
    const int transfer = kept(vsi->TransferCharacteristics, 255, 2);
    const int matrix = kept(vsi->MatrixCoefficients, 255, 2);
    // x264 writes the colour description when any code is specified (not 2).
    p->vui.i_colorprim = described ? primaries : 2;
    p->vui.i_transfer = described ? transfer : 2;
    p->vui.i_colmatrix = described ? matrix : 2;
    return changed ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
}

}  // namespace

mfxStatus CheckEncodeExtBuffers(const mfxVideoParam& par) { return CheckExtBuffers(par); }

mfxStatus BuildX264Params(const mfxVideoParam& par, x264_param_t* out) {
    const mfxInfoMFX& mfx = par.mfx;
    const mfxFrameInfo& fi = mfx.FrameInfo;
    if (mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
    if (fi.FourCC != MFX_FOURCC_NV12 || fi.ChromaFormat != MFX_CHROMAFORMAT_YUV420)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (fi.PicStruct != MFX_PICSTRUCT_PROGRESSIVE) return MFX_ERR_INVALID_VIDEO_PARAM;
    const mfxU16 width = fi.CropW ? fi.CropW : fi.Width;
    const mfxU16 height = fi.CropH ? fi.CropH : fi.Height;
    if (!width || !height || (width & 1) || (height & 1) || fi.CropX + width > fi.Width ||
        fi.CropY + height > fi.Height)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (!fi.FrameRateExtN || !fi.FrameRateExtD) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (!(par.IOPattern & MFX_IOPATTERN_IN_SYSTEM_MEMORY)) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (mfxStatus sts = CheckExtBuffers(par); sts != MFX_ERR_NONE) return sts;

    const char* preset = PresetForTargetUsage(mfx.TargetUsage);
    if (!preset) return MFX_ERR_INVALID_VIDEO_PARAM;
    x264_param_t p;
    if (x264_param_default_preset(&p, preset, nullptr) < 0) return MFX_ERR_UNSUPPORTED;

    p.i_log_level = X264_LOG_ERROR;
    p.i_csp = X264_CSP_NV12;
    p.i_width = width;
    p.i_height = height;
    // A fixed rate: with variable-rate input x264 would declare the 90 kHz
    // clock as the frame rate.
    p.b_vfr_input = 0;
    p.i_fps_num = fi.FrameRateExtN;
    p.i_fps_den = fi.FrameRateExtD;
    p.i_timebase_num = 1;
    p.i_timebase_den = 90000;
    if (mfx.GopPicSize) {
        p.i_keyint_max = mfx.GopPicSize;
        p.i_keyint_min = std::min(p.i_keyint_min, mfx.GopPicSize / 2 + 1);
    }
    // Key frames only at the group boundaries, as the hardware places them.
    p.i_scenecut_threshold = 0;
    // A hardware encoder hands a frame out as soon as reordering allows and
    // looks no further ahead, so x264 may only hold the B-frames' wait: no
    // look-ahead (macroblock-tree rate control needs one), and threads that
    // split each picture into slices instead of encoding frames in parallel,
    // which would delay the output by one frame per thread. A fixed count
    // keeps the slice layout independent of the machine's cores.
    p.rc.i_lookahead = 0;
    p.rc.b_mb_tree = 0;
    // No look-ahead thread either: in libx264 0.164 it drops frame references
    // without a lock against the encoding thread, and now and then a frame is
    // never freed, not even by x264_encoder_close. With frame threads x264
    // starts one unless told not to.
    p.i_sync_lookahead = 0;
    p.b_sliced_threads = 1;
    p.i_threads = kSliceThreads;
    // B-frames at the fixed distance the hardware keeps; x264's trellis
    // decision would wait for several groups of frames.
    p.i_bframe_adaptive = X264_B_ADAPT_NONE;
    if (mfx.GopRefDist >= 1) p.i_bframe = mfx.GopRefDist - 1;
    if (mfx.NumRefFrame) p.i_frame_reference = mfx.NumRefFrame;
    if (const mfxExtCodingOption* co = FindCodingOption(par); co && co->MaxDecFrameBuffering) {
        p.i_frame_reference = std::min<int>(p.i_frame_reference, co->MaxDecFrameBuffering);
        if (p.i_bframe && co->MaxDecFrameBuffering < 2) p.i_bframe = 0;
        if (co->MaxDecFrameBuffering < 3) p.i_bframe_pyramid = X264_B_PYRAMID_NONE;
    }

    // 16-bit fields times a 16-bit multiplier can pass an int: x264 takes
    // kbit/s in an int, so the product is formed wide and capped.
    const int64_t multiplier = mfx.BRCParamMultiplier ? mfx.BRCParamMultiplier : 1;
    const auto kbps = [multiplier](mfxU16 value) {
        return static_cast<int>(std::min<int64_t>(value * multiplier, std::numeric_limits<int>::max()));
    };
    switch (mfx.RateControlMethod) {
        case MFX_RATECONTROL_VBR:
        case MFX_RATECONTROL_CBR: {
            if (!mfx.TargetKbps) return MFX_ERR_INVALID_VIDEO_PARAM;
            const int target = kbps(mfx.TargetKbps);
            const int peak = mfx.RateControlMethod == MFX_RATECONTROL_CBR ? target : std::max(target, kbps(mfx.MaxKbps));
            p.rc.i_rc_method = X264_RC_ABR;
            p.rc.i_bitrate = target;
            p.rc.i_vbv_max_bitrate = peak;
            p.rc.i_vbv_buffer_size = peak;  // one second at the peak rate
            break;
        }
        case MFX_RATECONTROL_CQP:
            p.rc.i_rc_method = X264_RC_CQP;
            p.rc.i_qp_constant = mfx.QPP ? mfx.QPP : 23;
            break;
        default:
            return MFX_ERR_INVALID_VIDEO_PARAM;
    }

    // Annex B with SPS and PPS ahead of every IDR picture.
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    if (mfx.CodecLevel) p.i_level_idc = mfx.CodecLevel;
    if (mfx.CodecProfile) {
        const char* profile = ProfileName(mfx.CodecProfile);
        if (!profile || x264_param_apply_profile(&p, profile) < 0) return MFX_ERR_INVALID_VIDEO_PARAM;
    }
    const mfxStatus signal = ApplySignalInfo(par, &p);
    *out = p;
    return signal;
}

}  // namespace swrt
