// The hardware encoder's rules at Query, QueryIOSurf and Init: the minimum
// bitrate and what it refuses or corrects, one field at a time from a
// setting it takes.
#include <gtest/gtest.h>

#include "encode_rules.h"

namespace {

// The starting point that the cases alter. Zeroing leaves MaxKbps and BRCParamMultiplier at 0, and
// the crop covers the whole picture until a test narrows it.
mfxInfoMFX Settings(mfxU16 width, mfxU16 height, mfxU32 fps, mfxU16 kbps) {
    mfxInfoMFX mfx = {};
    mfx.CodecId = MFX_CODEC_AVC;
    mfx.TargetUsage = MFX_TARGETUSAGE_BALANCED;
    mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    mfx.TargetKbps = kbps;
    mfx.FrameInfo.Width = width;
    mfx.FrameInfo.Height = height;
    mfx.FrameInfo.CropW = width;
    mfx.FrameInfo.CropH = height;
    mfx.FrameInfo.FrameRateExtN = fps;
    mfx.FrameInfo.FrameRateExtD = 1;
    return mfx;
}

// The expected numbers agree with width * height * fps * 12 / 700000, cut to a whole number: 1920
// * 1088 * 30 * 12 is 752025600, which gives 1074. The height is 1088, not 1080, because the
// aligned size counts.
TEST(EncodeRules, MinimumBitrateOfTheAlignedPicture) {
    struct Case {
        mfxU16 width, height;
        mfxU32 fpsN, fpsD;
        mfxU32 kbps;
    };
    // 3840x2160 at 60 takes that product to 5971968000, beyond 32 bits. The 30000/1001 row tells a
    // true fraction from a rate rounded to 30, and 64x48 at 10 falls below one kbps and gives 0.
    const Case cases[] = {
        {1920, 1088, 30, 1, 1074}, {1920, 1088, 60, 1, 2148}, {1280, 720, 60, 1, 947},
        {3840, 2160, 30, 1, 4265}, {3840, 2160, 60, 1, 8531}, {1920, 1088, 30000, 1001, 1073},
        {64, 48, 10, 1, 0},
    };
    for (const Case& c : cases) {
        mfxFrameInfo info = {};
        info.Width = c.width;
        info.Height = c.height;
        info.FrameRateExtN = c.fpsN;
        info.FrameRateExtD = c.fpsD;
        EXPECT_EQ(winrt::MinimumKbps(info), c.kbps) << c.width << "x" << c.height << "@" << c.fpsN;
    }
}

TEST(EncodeRules, RefusalsAndCorrections) {
    struct Case {
        const char* what;
        void (*change)(mfxInfoMFX*);
        mfxStatus status;
        mfxU16 kbps = 0, maxKbps = 0, cropW = 0, cropH = 0;  // afterwards, for a status >= 0
        mfxU16 gopRefDist = 0, rateControl = 0;             // 0: rate control not looked at
    };
    const Case cases[] = {
        {"taken as it is", [](mfxInfoMFX*) {}, MFX_ERR_NONE, 5000, 0, 1920, 1080},
        {"below the minimum: raised",
         [](mfxInfoMFX* m) { m->TargetKbps = 1000; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 1074, 0, 1920, 1080},
        {"at the minimum", [](mfxInfoMFX* m) { m->TargetKbps = 1074; }, MFX_ERR_NONE, 1074, 0, 1920, 1080},
        {"a peak below the raised target follows it",
         [](mfxInfoMFX* m) { m->TargetKbps = 800, m->MaxKbps = 900; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 1074,
         1074, 1920, 1080},
        {"the multiplier counts",
         [](mfxInfoMFX* m) { m->TargetKbps = 500, m->BRCParamMultiplier = 3; }, MFX_ERR_NONE, 500, 0, 1920, 1080},
        {"raised in units of the multiplier",
         [](mfxInfoMFX* m) { m->TargetKbps = 300, m->BRCParamMultiplier = 3; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM,
         358, 0, 1920, 1080},
        {"constant QP has no bitrate",
         [](mfxInfoMFX* m) { m->RateControlMethod = MFX_RATECONTROL_CQP, m->TargetKbps = 10; }, MFX_ERR_NONE, 10, 0,
         1920, 1080},
        {"CBR raised too", [](mfxInfoMFX* m) { m->RateControlMethod = MFX_RATECONTROL_CBR, m->TargetKbps = 10; },
         MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 1074, 0, 1920, 1080},
        {"odd crop width cut", [](mfxInfoMFX* m) { m->FrameInfo.CropW = 1919; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM,
         5000, 0, 1918, 1080},
        {"odd crop height cut", [](mfxInfoMFX* m) { m->FrameInfo.CropH = 1079; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM,
         5000, 0, 1920, 1078},
        {"172 fps", [](mfxInfoMFX* m) { m->FrameInfo.FrameRateExtN = 172, m->TargetKbps = 8000; }, MFX_ERR_NONE, 8000, 0,
         1920, 1080},
        {"173 fps", [](mfxInfoMFX* m) { m->FrameInfo.FrameRateExtN = 173; }, MFX_ERR_INVALID_VIDEO_PARAM},
        {"172.5 fps",
         [](mfxInfoMFX* m) { m->FrameInfo.FrameRateExtN = 345, m->FrameInfo.FrameRateExtD = 2; },
         MFX_ERR_INVALID_VIDEO_PARAM},
        {"width 16", [](mfxInfoMFX* m) { m->FrameInfo.Width = m->FrameInfo.CropW = 16; }, MFX_ERR_INVALID_VIDEO_PARAM},
        {"height 16", [](mfxInfoMFX* m) { m->FrameInfo.Height = m->FrameInfo.CropH = 16; }, MFX_ERR_INVALID_VIDEO_PARAM},
        {"width 32", [](mfxInfoMFX* m) { m->FrameInfo.Width = m->FrameInfo.CropW = 32; }, MFX_ERR_NONE, 5000, 0, 32,
         1080},
        {"target usage 7", [](mfxInfoMFX* m) { m->TargetUsage = 7; }, MFX_ERR_NONE, 5000, 0, 1920, 1080},
        {"target usage 8", [](mfxInfoMFX* m) { m->TargetUsage = 8; }, MFX_ERR_INVALID_VIDEO_PARAM},
        {"no rate control: the encoder's choice", [](mfxInfoMFX* m) { m->RateControlMethod = 0; }, MFX_ERR_NONE,
         5000, 0, 1920, 1080},
        {"reserved rate control: CBR", [](mfxInfoMFX* m) { m->RateControlMethod = 5; },
         MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5000, 0, 1920, 1080, 0, MFX_RATECONTROL_CBR},
        {"unknown rate control: CBR", [](mfxInfoMFX* m) { m->RateControlMethod = 99; },
         MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5000, 0, 1920, 1080, 0, MFX_RATECONTROL_CBR},
        {"VBR kept", [](mfxInfoMFX*) {}, MFX_ERR_NONE, 5000, 0, 1920, 1080, 0, MFX_RATECONTROL_VBR},
        {"B-frames: none", [](mfxInfoMFX* m) { m->GopRefDist = 3; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5000, 0, 1920,
         1080, 1},
        {"no B-frames asked", [](mfxInfoMFX* m) { m->GopRefDist = 1; }, MFX_ERR_NONE, 5000, 0, 1920, 1080, 1},
        {"VBR without a target", [](mfxInfoMFX* m) { m->TargetKbps = 0; }, MFX_ERR_INVALID_VIDEO_PARAM},
    };
    for (const Case& c : cases) {
        mfxInfoMFX mfx = Settings(1920, 1088, 30, 5000);
        mfx.FrameInfo.CropH = 1080;
        c.change(&mfx);
        EXPECT_EQ(winrt::ApplyEncodeRules(winrt::EncodeCall::Init, &mfx), c.status) << c.what;
        if (c.status < MFX_ERR_NONE) continue;
        EXPECT_EQ(mfx.TargetKbps, c.kbps) << c.what;
        EXPECT_EQ(mfx.MaxKbps, c.maxKbps) << c.what;
        EXPECT_EQ(mfx.FrameInfo.CropW, c.cropW) << c.what;
        EXPECT_EQ(mfx.FrameInfo.CropH, c.cropH) << c.what;
        EXPECT_EQ(mfx.GopRefDist, c.gopRefDist) << c.what;
        if (c.rateControl != 0) {
            EXPECT_EQ(mfx.RateControlMethod, c.rateControl) << c.what;
        }
    }
}

// Intel's runtime answers some settings differently at each call: Query
// corrects what Init refuses, QueryIOSurf reports no correction.
TEST(EncodeRules, AnswersDependOnTheCall) {
    struct Case {
        const char* what;
        void (*change)(mfxInfoMFX*);
        mfxStatus query, ioSurf, init;
        mfxU16 targetUsage = 4;  // after Query
    };
    const Case cases[] = {
        {"width not a multiple of 16", [](mfxInfoMFX* m) { m->FrameInfo.Width = 1928; }, MFX_ERR_UNSUPPORTED,
         MFX_ERR_INVALID_VIDEO_PARAM, MFX_ERR_INVALID_VIDEO_PARAM},
        {"height not a multiple of 16", [](mfxInfoMFX* m) { m->FrameInfo.Height = 1080; }, MFX_ERR_UNSUPPORTED,
         MFX_ERR_INVALID_VIDEO_PARAM, MFX_ERR_INVALID_VIDEO_PARAM},
        {"width 16", [](mfxInfoMFX* m) { m->FrameInfo.Width = m->FrameInfo.CropW = 16; }, MFX_ERR_UNSUPPORTED,
         MFX_ERR_UNSUPPORTED, MFX_ERR_INVALID_VIDEO_PARAM},
        {"173 fps", [](mfxInfoMFX* m) { m->FrameInfo.FrameRateExtN = 173; }, MFX_ERR_UNSUPPORTED, MFX_ERR_UNSUPPORTED,
         MFX_ERR_INVALID_VIDEO_PARAM},
        {"target usage 9", [](mfxInfoMFX* m) { m->TargetUsage = 9; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, MFX_ERR_NONE,
         MFX_ERR_INVALID_VIDEO_PARAM, 7},
        {"VBR without a target", [](mfxInfoMFX* m) { m->TargetKbps = 0; }, MFX_ERR_NONE, MFX_ERR_NONE,
         MFX_ERR_INVALID_VIDEO_PARAM},
        {"odd crop", [](mfxInfoMFX* m) { m->FrameInfo.CropW = 1919; }, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, MFX_ERR_NONE,
         MFX_WRN_INCOMPATIBLE_VIDEO_PARAM},
    };
    for (const Case& c : cases) {
        const struct {
            winrt::EncodeCall call;
            mfxStatus status;
        } calls[] = {{winrt::EncodeCall::Query, c.query}, {winrt::EncodeCall::QueryIOSurf, c.ioSurf},
                     {winrt::EncodeCall::Init, c.init}};
        for (const auto& call : calls) {
            mfxInfoMFX mfx = Settings(1920, 1088, 30, 5000);
            c.change(&mfx);
            EXPECT_EQ(winrt::ApplyEncodeRules(call.call, &mfx), call.status)
                << c.what << " at call " << static_cast<int>(call.call);
            if (call.call == winrt::EncodeCall::Query && call.status >= MFX_ERR_NONE) {
                EXPECT_EQ(mfx.TargetUsage, c.targetUsage) << c.what;
            }
        }
    }
}

// Depth 0 is the encoder's choice, by the aligned picture's size; any other
// depth stays as asked.
TEST(EncodeRules, AsyncDepthZeroIsChosenByPictureSize) {
    struct Case {
        mfxU16 asked, width, height, depth;
    };
    const Case cases[] = {
        {0, 320, 240, 6},   {0, 496, 400, 6},   {0, 512, 400, 5},    {0, 864, 480, 5}, {0, 1024, 576, 4},
        {0, 1280, 720, 3},  {0, 1920, 1088, 3}, {1, 320, 240, 1},    {4, 1920, 1088, 4},
        {70, 64, 48, 70},
    };
    for (const Case& c : cases) {
        mfxFrameInfo info = {};
        info.Width = c.width;
        info.Height = c.height;
        EXPECT_EQ(winrt::EncodeAsyncDepth(c.asked, info), c.depth) << c.asked << " at " << c.width << "x" << c.height;
    }
}

}  // namespace
