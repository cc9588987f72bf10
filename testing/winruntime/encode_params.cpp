#include "encode_params.h"

#include <algorithm>

#include "encode_rules.h"
#include "video_params.h"

namespace winrt {

// Room for the largest picture the writer can make: every macroblock I_PCM
// (384 samples and its header) with an emulation prevention byte in each
// three, and the parameter sets and slice header.
std::uint32_t LargestPictureBytes(const mfxFrameInfo& info) {
    const std::uint32_t mbs = (info.Width / 16u) * (info.Height / 16u);
    return mbs * (384u * 4u / 3u + 8u) + 1024u;
}

namespace {

mfxU16 BufferSizeInKB(const mfxFrameInfo& info) {
    return static_cast<mfxU16>(std::min<std::uint32_t>(0xFFFF, (LargestPictureBytes(info) + 999u) / 1000u));
}

// The SPS's video signal type from an attached description. Intel's encoder
// takes any video format up to 8 and any 8-bit code, and puts
// "unspecified" (5, 2) or 0 for the flags in place of other values; true
// when it had to.
bool ApplySignalInfo(const mfxVideoParam& par, StreamShape* shape) {
    const auto* vsi = reinterpret_cast<const mfxExtVideoSignalInfo*>(FindExtBuffer(par, MFX_EXTBUFF_VIDEO_SIGNAL_INFO));
    if (vsi == nullptr) return false;
    bool changed = false;
    const auto kept = [&changed](mfxU16 value, mfxU16 most, mfxU16 otherwise) {
        if (value <= most) return static_cast<int>(value);
        changed = true;
        return static_cast<int>(otherwise);
    };
    shape->videoFormat = kept(vsi->VideoFormat, 8, 5);
    shape->fullRange = kept(vsi->VideoFullRange, 1, 0) == 1;
    shape->colourDescription = kept(vsi->ColourDescriptionPresent, 1, 0) == 1;
    shape->colourPrimaries = kept(vsi->ColourPrimaries, 255, 2);
    shape->transferCharacteristics = kept(vsi->TransferCharacteristics, 255, 2);
    shape->matrixCoefficients = kept(vsi->MatrixCoefficients, 255, 2);
    // The SPS has three bits for the format; Intel's 6 to 8 pass unchecked.
    if (shape->videoFormat > 7) shape->videoFormat = 5;
    return changed;
}

}  // namespace

StreamShape ShapeOf(const mfxVideoParam& par) {
    const mfxFrameInfo& info = par.mfx.FrameInfo;
    StreamShape shape;
    ApplySignalInfo(par, &shape);
    shape.width = info.Width;
    shape.height = info.Height;
    shape.cropWidth = info.CropW;
    shape.cropHeight = info.CropH;
    shape.fps = info.FrameRateExtD == 1 ? static_cast<int>(info.FrameRateExtN) : 0;
    return shape;
}


mfxStatus CorrectEncodeParams(EncodeCall call, const mfxVideoParam* par, mfxVideoParam* corrected) {
    if (par == nullptr) return MFX_ERR_NULL_PTR;
    *corrected = *par;
    mfxInfoMFX& mfx = corrected->mfx;
    if (mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_INVALID_VIDEO_PARAM;
    const mfxStatus rules = ApplyEncodeRules(call, &mfx);
    if (rules < MFX_ERR_NONE) return rules;
    if (!FrameInfoUsable(mfx.FrameInfo, MFX_FOURCC_NV12)) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (par->IOPattern != MFX_IOPATTERN_IN_VIDEO_MEMORY && par->IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    // Lossless I_PCM needs no more than one reference.
    if (mfx.NumRefFrame > 1) return MFX_ERR_UNSUPPORTED;
    if (mfx.CodecProfile != 0 && mfx.CodecProfile != MFX_PROFILE_AVC_BASELINE &&
        mfx.CodecProfile != MFX_PROFILE_AVC_CONSTRAINED_BASELINE)
        return MFX_ERR_UNSUPPORTED;
    const mfxU32 ids[] = {MFX_EXTBUFF_CODING_OPTION, MFX_EXTBUFF_VIDEO_SIGNAL_INFO};
    const mfxU32 sizes[] = {sizeof(mfxExtCodingOption), sizeof(mfxExtVideoSignalInfo)};
    const mfxStatus status = ExtBuffersKnown(*par, ids, sizes, 2);
    if (status != MFX_ERR_NONE) return status;
    StreamShape signal;
    const bool signalChanged = ApplySignalInfo(*par, &signal);
    return signalChanged ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : rules;
}

void EncodeRequest(const mfxVideoParam& par, mfxHandleType device, mfxFrameAllocRequest* request) {
    const bool video = par.IOPattern == MFX_IOPATTERN_IN_VIDEO_MEMORY;
    const mfxU16 held = par.mfx.GopRefDist == 1 ? 0 : 1;
    *request = mfxFrameAllocRequest{};
    request->Info = par.mfx.FrameInfo;
    // The real encoder asks for decoder targets; Wine's DXVA2 decoder service
    // makes none (its CreateSurface answers E_NOTIMPL), so processor targets
    // on Direct3D 9.
    const mfxU16 videoType = static_cast<mfxU16>(
        device == MFX_HANDLE_D3D11_DEVICE ? MFX_MEMTYPE_DXVA2_DECODER_TARGET : MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET);
    const mfxU16 memory = video ? videoType : static_cast<mfxU16>(MFX_MEMTYPE_SYSTEM_MEMORY);
    request->Type = static_cast<mfxU16>(memory | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE);
    request->NumFrameMin = static_cast<mfxU16>(held + 1);
    request->NumFrameSuggested = static_cast<mfxU16>(held + EncodeAsyncDepth(par.AsyncDepth, par.mfx.FrameInfo));
}

mfxVideoParam RunningParams(const mfxVideoParam& corrected, std::uint32_t smallBufferKB) {
    mfxVideoParam run = corrected;
    run.ExtParam = nullptr;
    run.NumExtParam = 0;
    run.AsyncDepth = EncodeAsyncDepth(corrected.AsyncDepth, corrected.mfx.FrameInfo);
    run.mfx.GopRefDist = 1;
    run.mfx.NumRefFrame = 1;
    run.mfx.CodecProfile = MFX_PROFILE_AVC_CONSTRAINED_BASELINE;
    run.mfx.CodecLevel = static_cast<mfxU16>(LevelOf(ShapeOf(corrected)));
    run.mfx.BRCParamMultiplier = corrected.mfx.BRCParamMultiplier == 0 ? 1 : corrected.mfx.BRCParamMultiplier;
    const std::uint32_t kb = smallBufferKB != 0 ? smallBufferKB : BufferSizeInKB(corrected.mfx.FrameInfo);
    run.mfx.BufferSizeInKB = static_cast<mfxU16>((kb + run.mfx.BRCParamMultiplier - 1) / run.mfx.BRCParamMultiplier);
    if (run.mfx.GopPicSize == 0) run.mfx.GopPicSize = 30;
    if (run.mfx.TargetUsage == 0) run.mfx.TargetUsage = MFX_TARGETUSAGE_BALANCED;
    if (run.mfx.RateControlMethod == 0) run.mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    return run;
}

}  // namespace winrt
