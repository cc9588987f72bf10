// The settings the stand-in hands libx264, read back from an encoder that
// libx264 opened with them (after its own defaults and corrections), for
// what no SDK call can show.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "x264_config.h"

namespace {

struct EncoderCloser {
    void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};

struct OpenCase {
    mfxU16 targetUsage, gopRefDist, asyncDepth;
    bool lowLatency;  // one reference frame and MaxDecFrameBuffering 1, as the plug-in asks at depth 1
};

class X264Settings : public ::testing::TestWithParam<OpenCase> {};

INSTANTIATE_TEST_SUITE_P(
    Settings, X264Settings,
    ::testing::Values(OpenCase{MFX_TARGETUSAGE_BEST_QUALITY, 0, 4, false}, OpenCase{2, 3, 4, false},
                      OpenCase{MFX_TARGETUSAGE_BALANCED, 0, 4, false}, OpenCase{5, 2, 2, false},
                      OpenCase{6, 0, 4, false}, OpenCase{MFX_TARGETUSAGE_BEST_SPEED, 0, 4, false},
                      OpenCase{MFX_TARGETUSAGE_BEST_SPEED, 1, 1, true}, OpenCase{MFX_TARGETUSAGE_BALANCED, 1, 1, true}),
    [](const ::testing::TestParamInfo<OpenCase>& param) {
        const OpenCase& c = param.param;
        return "Tu" + std::to_string(c.targetUsage) + "RefDist" + std::to_string(c.gopRefDist) + "Async" +
               std::to_string(c.asyncDepth) + (c.lowLatency ? "LowLatency" : "");
    });

// libx264 0.164's look-ahead thread drops a frame's reference from its own
// thread while the encoding thread drops another one from the same frame,
// with no lock between them; when the two meet, the frame is never freed,
// not even by x264_encoder_close (one 16 kB frame and its planes at exit,
// now and then). The thread exists only when x264 encodes whole frames in
// parallel and keeps a synchronous look-ahead, so every setting must open
// an encoder without it.
TEST_P(X264Settings, OpensWithoutALookAheadThread) {
    const OpenCase c = GetParam();
    mfxExtCodingOption co{};
    co.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    co.Header.BufferSz = sizeof(co);
    co.MaxDecFrameBuffering = 1;
    mfxExtBuffer* ext[1] = {&co.Header};

    mfxVideoParam par{};
    par.AsyncDepth = c.asyncDepth;
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    par.mfx.CodecId = MFX_CODEC_AVC;
    par.mfx.TargetUsage = c.targetUsage;
    par.mfx.GopPicSize = 30;
    par.mfx.GopRefDist = c.gopRefDist;
    par.mfx.NumRefFrame = c.lowLatency ? 1 : 0;
    par.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    par.mfx.TargetKbps = 600;
    mfxFrameInfo& fi = par.mfx.FrameInfo;
    fi.FourCC = MFX_FOURCC_NV12;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.Width = 160;
    fi.Height = 128;
    fi.CropW = 160;
    fi.CropH = 120;
    fi.FrameRateExtN = 30;
    fi.FrameRateExtD = 1;
    if (c.lowLatency) {
        par.ExtParam = ext;
        par.NumExtParam = 1;
    }

    x264_param_t asked;
    ASSERT_EQ(MFX_ERR_NONE, swrt::BuildX264Params(par, &asked));
    std::unique_ptr<x264_t, EncoderCloser> encoder(x264_encoder_open(&asked));
    ASSERT_TRUE(encoder);
    x264_param_t used;
    x264_encoder_parameters(encoder.get(), &used);
    EXPECT_EQ(0, used.i_sync_lookahead) << "x264 runs a look-ahead thread beside " << used.i_threads
                                        << (used.b_sliced_threads ? " slice" : " frame") << " threads";
}

struct SignalCase {
    const char* name;
    mfxU16 format, fullRange, described, primaries, transfer, matrix;
    mfxStatus status;
    int usedFormat, usedFullRange, usedPrimaries, usedTransfer, usedMatrix;
};

class X264Signal : public ::testing::TestWithParam<SignalCase> {};

// What the encoder x264 opened will write into its SPS; out-of-range values
// are replaced as Intel's encoder replaces them, with its warning.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, X264Signal,
    ::testing::Values(SignalCase{"Bt709", 5, 0, 1, 1, 1, 1, MFX_ERR_NONE, 5, 0, 1, 1, 1},
                      SignalCase{"Smpte170m", 5, 0, 1, 6, 6, 6, MFX_ERR_NONE, 5, 0, 6, 6, 6},
                      SignalCase{"FullRangeNtsc", 2, 1, 1, 6, 6, 6, MFX_ERR_NONE, 2, 1, 6, 6, 6},
                      SignalCase{"ThreeDifferentCodes", 5, 0, 1, 9, 14, 10, MFX_ERR_NONE, 5, 0, 9, 14, 10},
                      SignalCase{"CodesWithoutTheirFlag", 5, 0, 0, 1, 1, 1, MFX_ERR_NONE, 5, 0, 2, 2, 2},
                      SignalCase{"CodeAbove255", 5, 0, 1, 256, 1, 1, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5, 0, 2, 1, 1},
                      SignalCase{"FlagAbove1", 5, 2, 1, 1, 1, 1, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, 5, 0, 1, 1, 1}),
    [](const ::testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

TEST_P(X264Signal, TheSpsCarriesTheColourDescription) {
    const SignalCase c = GetParam();
    mfxExtVideoSignalInfo vsi{};
    vsi.Header.BufferId = MFX_EXTBUFF_VIDEO_SIGNAL_INFO;
    vsi.Header.BufferSz = sizeof(vsi);
    vsi.VideoFormat = c.format;
    vsi.VideoFullRange = c.fullRange;
    vsi.ColourDescriptionPresent = c.described;
    vsi.ColourPrimaries = c.primaries;
    vsi.TransferCharacteristics = c.transfer;
    vsi.MatrixCoefficients = c.matrix;
    mfxExtBuffer* ext[1] = {&vsi.Header};
    mfxVideoParam par{};
    par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
    par.mfx.CodecId = MFX_CODEC_AVC;
    par.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    par.mfx.TargetKbps = 600;
    mfxFrameInfo& fi = par.mfx.FrameInfo;
    fi.FourCC = MFX_FOURCC_NV12;
    fi.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.Width = fi.CropW = 64;
    fi.Height = fi.CropH = 48;
    fi.FrameRateExtN = 30;
    fi.FrameRateExtD = 1;
    par.ExtParam = ext;
    par.NumExtParam = 1;

    x264_param_t asked;
    ASSERT_EQ(c.status, swrt::BuildX264Params(par, &asked));
    std::unique_ptr<x264_t, EncoderCloser> encoder(x264_encoder_open(&asked));
    ASSERT_TRUE(encoder);
    x264_param_t used;
    x264_encoder_parameters(encoder.get(), &used);
    EXPECT_EQ(c.usedFormat, used.vui.i_vidformat);
    EXPECT_EQ(c.usedFullRange, used.vui.b_fullrange);
    EXPECT_EQ(c.usedPrimaries, used.vui.i_colorprim);
    EXPECT_EQ(c.usedTransfer, used.vui.i_transfer);
    EXPECT_EQ(c.usedMatrix, used.vui.i_colmatrix);

    // A buffer the encoder does not know, or one given twice, is refused.
    mfxExtBuffer* twice[2] = {&vsi.Header, &vsi.Header};
    par.ExtParam = twice;
    par.NumExtParam = 2;
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, swrt::BuildX264Params(par, &asked));
    mfxExtVPPVideoSignalInfo vppSignal{};
    vppSignal.Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    vppSignal.Header.BufferSz = sizeof(vppSignal);
    ext[0] = &vppSignal.Header;
    par.ExtParam = ext;
    par.NumExtParam = 1;
    EXPECT_EQ(MFX_ERR_INVALID_VIDEO_PARAM, swrt::BuildX264Params(par, &asked));
}

}  // namespace
