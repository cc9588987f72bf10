#include "encode_rules.h"

#include <cstdint>

#include "surface_counts.h"

namespace swrt {
namespace {

constexpr std::uint64_t kMostFramesPerSecond = 172;
constexpr mfxU16 kDefaultRefDist = 3;

bool KnownRateControl(mfxU16 method) {
    switch (method) {
        case 0:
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

bool WithoutBFrames(mfxU16 profile) {
    return profile == MFX_PROFILE_AVC_BASELINE || profile == MFX_PROFILE_AVC_CONSTRAINED_BASELINE ||
           profile == MFX_PROFILE_AVC_CONSTRAINED_HIGH;
}

}  // namespace

mfxStatus ApplyEncodeRules(EncodeCall call, mfxVideoParam* par) {
    mfxInfoMFX& mfx = par->mfx;
    mfxFrameInfo& fi = mfx.FrameInfo;
    // Query lists what the hardware cannot do as unsupported; the other two
    // check the picture's size on their own first, and Init refuses every
    // such case as invalid.
    const mfxStatus unsupported = call == EncodeCall::Init ? MFX_ERR_INVALID_VIDEO_PARAM : MFX_ERR_UNSUPPORTED;
    if ((fi.Width & 15) || (fi.Height & 15))
        return call == EncodeCall::Query ? MFX_ERR_UNSUPPORTED : MFX_ERR_INVALID_VIDEO_PARAM;
    if (fi.Width == 16 || fi.Height == 16) return unsupported;
    if (fi.FrameRateExtD != 0 && fi.FrameRateExtN > kMostFramesPerSecond * fi.FrameRateExtD) return unsupported;
    if (call == EncodeCall::Init) {
        if (mfx.TargetUsage > MFX_TARGETUSAGE_BEST_SPEED) return MFX_ERR_INVALID_VIDEO_PARAM;
        if ((mfx.RateControlMethod == MFX_RATECONTROL_VBR || mfx.RateControlMethod == MFX_RATECONTROL_CBR) &&
            mfx.TargetKbps == 0)
            return MFX_ERR_INVALID_VIDEO_PARAM;
    }

    bool corrected = false;
    const auto correct = [&corrected](mfxU16* field, mfxU16 value) {
        *field = value;
        corrected = true;
    };
    if (mfx.TargetUsage > MFX_TARGETUSAGE_BEST_SPEED) correct(&mfx.TargetUsage, MFX_TARGETUSAGE_BEST_SPEED);
    if (!KnownRateControl(mfx.RateControlMethod)) correct(&mfx.RateControlMethod, MFX_RATECONTROL_CBR);
    if (mfx.GopPicSize > 0 && mfx.GopRefDist > mfx.GopPicSize)
        correct(&mfx.GopRefDist, static_cast<mfxU16>(mfx.GopPicSize - 1));
    if (mfx.GopRefDist > 1 && WithoutBFrames(mfx.CodecProfile)) correct(&mfx.GopRefDist, 1);
    // 4:2:0 pictures have even sizes.
    if ((fi.CropW & 1) || (fi.CropH & 1)) {
        correct(&fi.CropW, static_cast<mfxU16>(fi.CropW & ~1u));
        correct(&fi.CropH, static_cast<mfxU16>(fi.CropH & ~1u));
    }
    if (call == EncodeCall::QueryIOSurf) return MFX_ERR_NONE;
    return corrected ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
}

void ApplyEncodeDefaults(mfxVideoParam* par) {
    mfxInfoMFX& mfx = par->mfx;
    par->AsyncDepth = EncodeDepth(par->AsyncDepth, mfx.FrameInfo);
    if (mfx.TargetUsage == 0) mfx.TargetUsage = MFX_TARGETUSAGE_BALANCED;
    if (mfx.RateControlMethod == 0) mfx.RateControlMethod = MFX_RATECONTROL_CBR;
    if (mfx.GopRefDist == 0) {
        mfx.GopRefDist = WithoutBFrames(mfx.CodecProfile) ? 1 : kDefaultRefDist;
        // A group of pictures holds its own references.
        if (mfx.GopPicSize > 0 && mfx.GopRefDist > mfx.GopPicSize) mfx.GopRefDist = mfx.GopPicSize;
    }
}

}  // namespace swrt
