#include "encode_rules.h"

#include <cstdint>

namespace winrt {
namespace {

constexpr std::uint64_t kMaxFramesPerSecond = 172;

bool KnownRateControl(mfxU16 method) {
    switch (method) {
    case MFX_RATECONTROL_CBR:
    case MFX_RATECONTROL_VBR:
    case MFX_RATECONTROL_CQP:
    case MFX_RATECONTROL_AVBR:
    case MFX_RATECONTROL_LA:
    case MFX_RATECONTROL_ICQ:
    case MFX_RATECONTROL_VCM:
    case MFX_RATECONTROL_LA_ICQ:
    case MFX_RATECONTROL_LA_HRD:
    case MFX_RATECONTROL_QVBR: return true;
    default: return false;
    }
}

// The methods that aim at a bitrate, which the minimum applies to.
bool AimsAtBitrate(mfxU16 method) {
    return method != MFX_RATECONTROL_CQP && method != MFX_RATECONTROL_ICQ && method != MFX_RATECONTROL_LA_ICQ;
}

}  // namespace

mfxU32 MinimumKbps(const mfxFrameInfo& info) {
    if (info.FrameRateExtD == 0) return 0;
    // Computed in 64 bits and divided last: 1920x1088 at 30/1 gives 752025600 / 700000, so 1074.
    const std::uint64_t bits = 12ull * info.Width * info.Height * info.FrameRateExtN / info.FrameRateExtD;
    return static_cast<mfxU32>(bits / 700000u);
}

mfxStatus ApplyEncodeRules(EncodeCall call, mfxInfoMFX* mfx) {
    mfxFrameInfo& info = mfx->FrameInfo;
    // Query lists what the hardware cannot do as unsupported; QueryIOSurf and
    // Init check the picture's size on their own first, and Init refuses
    // every such case as invalid.
    const mfxStatus unsupported = call == EncodeCall::Init ? MFX_ERR_INVALID_VIDEO_PARAM : MFX_ERR_UNSUPPORTED;
    if (info.Width % 16 != 0 || info.Height % 16 != 0)
        return call == EncodeCall::Query ? MFX_ERR_UNSUPPORTED : MFX_ERR_INVALID_VIDEO_PARAM;
    if (info.Width == 16 || info.Height == 16) return unsupported;
    if (info.FrameRateExtD != 0 &&
        static_cast<std::uint64_t>(info.FrameRateExtN) > kMaxFramesPerSecond * info.FrameRateExtD)
        return unsupported;
    if (call == EncodeCall::Init) {
        if (mfx->TargetUsage > MFX_TARGETUSAGE_BEST_SPEED) return MFX_ERR_INVALID_VIDEO_PARAM;
        if (mfx->RateControlMethod == MFX_RATECONTROL_VBR && mfx->TargetKbps == 0) return MFX_ERR_INVALID_VIDEO_PARAM;
    }

    bool corrected = false;
    if (mfx->TargetUsage > MFX_TARGETUSAGE_BEST_SPEED) {
        mfx->TargetUsage = MFX_TARGETUSAGE_BEST_SPEED;
        corrected = true;
    }
    if (mfx->RateControlMethod != 0 && !KnownRateControl(mfx->RateControlMethod)) {
        mfx->RateControlMethod = MFX_RATECONTROL_CBR;
        corrected = true;
    }
    if (mfx->GopRefDist > 1) {
        mfx->GopRefDist = 1;
        corrected = true;
    }
    const std::uint32_t multiplier = mfx->BRCParamMultiplier == 0 ? 1u : mfx->BRCParamMultiplier;
    const std::uint32_t minimum = MinimumKbps(info);
    if (AimsAtBitrate(mfx->RateControlMethod) && mfx->TargetKbps != 0 &&
        static_cast<std::uint64_t>(mfx->TargetKbps) * multiplier < minimum) {
        const std::uint32_t raised = (minimum + multiplier - 1) / multiplier;
        mfx->TargetKbps = static_cast<mfxU16>(raised > 0xFFFF ? 0xFFFF : raised);
        // A peak below the target would be refused in turn.
        if (mfx->MaxKbps != 0 && mfx->MaxKbps < mfx->TargetKbps) mfx->MaxKbps = mfx->TargetKbps;
        corrected = true;
    }
    // 4:2:0 pictures have even sizes.
    if (info.CropW % 2 != 0 || info.CropH % 2 != 0) {
        info.CropW = static_cast<mfxU16>(info.CropW & ~1u);
        info.CropH = static_cast<mfxU16>(info.CropH & ~1u);
        corrected = true;
    }
    if (call == EncodeCall::QueryIOSurf) return MFX_ERR_NONE;
    return corrected ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
}

mfxU16 EncodeAsyncDepth(mfxU16 asked, const mfxFrameInfo& info) {
    if (asked != 0) return asked;
    const std::uint32_t samples = static_cast<std::uint32_t>(info.Width) * info.Height;
    if (samples < 200000) return 6;
    if (samples < 500000) return 5;
    if (samples < 900000) return 4;
    return 3;
}

}  // namespace winrt
