#include <algorithm>
#include <cstring>
#include <vector>

#include "encoder/session_description.h"
#include "encoder/zav_encoder.h"
#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

// Timestamps count microseconds. A picture handed in with this value must come back from FetchAll
// with the same one.
constexpr uint64_t kOneSecond = 1000000;

// The aligned sizes are written out as expected results instead of being computed, so the test
// does not repeat the rounding it checks. They are the picture sizes rounded up to 16: 600 becomes
// 608, 854 becomes 864, and 17x1 becomes 32x16.
struct StartCase {
    uint32_t srcW, srcH, dstW, dstH, fps;
    int asyncDepth;
    mfxU16 srcAlignedW, srcAlignedH, dstAlignedW, dstAlignedH;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH; }

// Width and Height are the aligned surface, while the crop is the real picture placed at its top
// left corner. The rate is expected as fps over 1. EXPECT is used throughout so that one run shows
// every field that differs.
void ExpectFrameInfo(const mfxFrameInfo& info, mfxU32 fourCC, mfxU16 w, mfxU16 h, uint32_t cropW, uint32_t cropH,
                     uint32_t fps) {
    EXPECT_EQ(fourCC, info.FourCC);
    EXPECT_EQ(w, info.Width);
    EXPECT_EQ(h, info.Height);
    EXPECT_EQ(0, info.CropX);
    EXPECT_EQ(0, info.CropY);
    EXPECT_EQ(cropW, info.CropW);
    EXPECT_EQ(cropH, info.CropH);
    EXPECT_EQ(fps, info.FrameRateExtN);
    EXPECT_EQ(1u, info.FrameRateExtD);
    EXPECT_EQ(MFX_PICSTRUCT_PROGRESSIVE, info.PicStruct);
    EXPECT_EQ(MFX_CHROMAFORMAT_YUV420, info.ChromaFormat);
    EXPECT_EQ(0, info.AspectRatioW);
    EXPECT_EQ(0, info.AspectRatioH);
}

// PipelineTest already is a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class StartParameters : public PipelineTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartParameters, EncodeAndVppGetTheFrameInfosAndLatencyOptions) {
    const StartCase& c = GetParam();
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    settings.targetUsage = 7;
    WriteSettings(settings);
    ENCODER_START_PARAMS p = Params(c.srcW, c.srcH, c.dstW, c.dstH, c.fps);
    ASSERT_EQ(S_OK, StartEncoding(0, &p));

    const auto init = fake_mfx::CallsOf(Fn::Init);
    ASSERT_EQ(1u, init.size());
    EXPECT_EQ(MFX_IMPL_SOFTWARE, init[0]->impl);
    EXPECT_EQ(1, init[0]->version.Major);
    EXPECT_EQ(0, init[0]->version.Minor);
    EXPECT_EQ(0u, fake_mfx::CountOf(Fn::SetHandle));

    const auto enc = fake_mfx::CallsOf(Fn::EncodeInit);
    ASSERT_EQ(1u, enc.size());
    const mfxVideoParam& e = enc[0]->param.par;
    const bool lowLatency = c.asyncDepth == 1;
    EXPECT_EQ(static_cast<mfxU16>(c.asyncDepth), e.AsyncDepth);
    EXPECT_EQ(MFX_CODEC_AVC, e.mfx.CodecId);
    EXPECT_EQ(0, e.mfx.CodecProfile);
    EXPECT_EQ(0, e.mfx.CodecLevel);
    EXPECT_EQ(7, e.mfx.TargetUsage);
    EXPECT_EQ(c.fps, e.mfx.GopPicSize);
    EXPECT_EQ(lowLatency ? 1 : 0, e.mfx.GopRefDist);
    EXPECT_EQ(lowLatency ? 1 : 0, e.mfx.NumRefFrame);
    EXPECT_EQ(MFX_RATECONTROL_VBR, e.mfx.RateControlMethod);
    EXPECT_EQ(5000, e.mfx.TargetKbps);
    EXPECT_EQ(0, e.mfx.BufferSizeInKB);
    EXPECT_EQ(0, e.mfx.IdrInterval);
    EXPECT_EQ(MFX_IOPATTERN_IN_SYSTEM_MEMORY, e.IOPattern);
    ExpectFrameInfo(e.mfx.FrameInfo, MFX_FOURCC_NV12, c.dstAlignedW, c.dstAlignedH, c.dstW, c.dstH, c.fps);
    // Beside the colour description (its own test).
    if (lowLatency) {
        ASSERT_EQ(2, e.NumExtParam);
        const auto* option = enc[0]->param.Ext<mfxExtCodingOption>(MFX_EXTBUFF_CODING_OPTION);
        ASSERT_NE(nullptr, option);
        EXPECT_EQ(64u, option->Header.BufferSz);
        EXPECT_EQ(1, option->MaxDecFrameBuffering);
        EXPECT_EQ(0, option->RateDistortionOpt);
    } else {
        EXPECT_EQ(1, e.NumExtParam);
        EXPECT_EQ(nullptr, enc[0]->param.FindExt(MFX_EXTBUFF_CODING_OPTION));
    }

    // VPP's surface query sees no extension buffer, its Init the list (and
    // the colour conversion).
    const auto vppQuery = fake_mfx::CallsOf(Fn::VppQueryIOSurf);
    ASSERT_EQ(1u, vppQuery.size());
    EXPECT_EQ(0, vppQuery[0]->param.par.NumExtParam);
    const auto vpp = fake_mfx::CallsOf(Fn::VppInit);
    ASSERT_EQ(1u, vpp.size());
    const mfxVideoParam& v = vpp[0]->param.par;
    EXPECT_EQ(static_cast<mfxU16>(c.asyncDepth), v.AsyncDepth);
    EXPECT_EQ(MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY, v.IOPattern);
    ExpectFrameInfo(v.vpp.In, MFX_FOURCC_RGB4, c.srcAlignedW, c.srcAlignedH, c.srcW, c.srcH, c.fps);
    ExpectFrameInfo(v.vpp.Out, MFX_FOURCC_NV12, c.dstAlignedW, c.dstAlignedH, c.dstW, c.dstH, c.fps);
    ASSERT_EQ(2, v.NumExtParam);
    const auto* list = vpp[0]->param.Ext<mfxExtVPPDoNotUse>(MFX_EXTBUFF_VPP_DONOTUSE);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(sizeof(mfxExtVPPDoNotUse), list->Header.BufferSz);
    EXPECT_EQ((std::vector<mfxU32>{MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS, MFX_EXTBUFF_VPP_DETAIL,
                                   MFX_EXTBUFF_VPP_PROCAMP}),
              vpp[0]->param.doNotUse);

    // The parameter-set query: one buffer with two 100-byte areas.
    const auto query = fake_mfx::CallsOf(Fn::EncodeGetVideoParam);
    ASSERT_EQ(1u, query.size());
    const auto* sets = query[0]->param.Ext<mfxExtCodingOptionSPSPPS>(MFX_EXTBUFF_CODING_OPTION_SPSPPS);
    ASSERT_NE(nullptr, sets);
    EXPECT_EQ(1, query[0]->param.par.NumExtParam);
    EXPECT_EQ(100, sets->SPSBufSize);
    EXPECT_EQ(100, sets->PPSBufSize);
    EXPECT_EQ(0, sets->SPSId);
    EXPECT_EQ(0, sets->PPSId);
}

// The cases cover scaling with both sizes in need of alignment, the low latency depth, a source
// smaller than one 16x16 block in height with depth 0, and equal sizes that need no rounding.
INSTANTIATE_TEST_SUITE_P(SizesRatesDepths, StartParameters,
                         ::testing::Values(StartCase{800, 600, 854, 480, 30, 4, 800, 608, 864, 480},
                                           StartCase{1920, 1080, 1280, 720, 60, 1, 1920, 1088, 1280, 720},
                                           StartCase{17, 1, 16, 16, 25, 0, 32, 16, 16, 16},
                                           StartCase{640, 480, 640, 480, 24, 2, 640, 480, 640, 480}),
                         [](const ::testing::TestParamInfo<StartCase>& p) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, hence no separators: the third case becomes
                             // Src17x1Dst16x16Fps25Depth0.
                             const StartCase& c = p.param;
                             return "Src" + std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + "Dst" +
                                    std::to_string(c.dstW) + "x" + std::to_string(c.dstH) + "Fps" +
                                    std::to_string(c.fps) + "Depth" + std::to_string(c.asyncDepth);
                         });

TEST_F(PipelineTest, StartCallsTheSdkInItsOrder) {
    ASSERT_EQ(S_OK, Start());
    std::vector<Fn> sequence = fake_mfx::Sequence();
    // A fresh encoder's release closes nothing but the null session.
    ASSERT_FALSE(sequence.empty());
    EXPECT_EQ(Fn::Close, sequence.front());
    sequence.erase(sequence.begin());
    EXPECT_EQ((std::vector<Fn>{Fn::Init, Fn::SetFrameAllocator, Fn::EncodeQueryIOSurf, Fn::VppQueryIOSurf,
                               Fn::EncodeInit, Fn::VppInit, Fn::EncodeGetVideoParam, Fn::VppGetVideoParam,
                               Fn::QueryIMPL}),
              sequence);
    const auto alloc = fake_mfx::CallsOf(Fn::SetFrameAllocator);
    EXPECT_EQ(nullptr, alloc[0]->allocator.pthis);
    EXPECT_NE(nullptr, alloc[0]->allocator.Alloc);
    EXPECT_NE(nullptr, alloc[0]->allocator.Lock);
    EXPECT_NE(nullptr, alloc[0]->allocator.Unlock);
    EXPECT_NE(nullptr, alloc[0]->allocator.GetHDL);
    EXPECT_NE(nullptr, alloc[0]->allocator.Free);
}

// The setting is in kbit/s. The runtime's rate is targetKbps times multiplier, where a multiplier
// of 0 counts as 1.
struct BitrateCase {
    int setting;
    mfxU16 targetKbps;
    mfxU16 multiplier;
};
void PrintTo(const BitrateCase& c, std::ostream* os) { *os << c.setting; }

class StartBitrate : public PipelineTest, public ::testing::WithParamInterface<BitrateCase> {};

// TargetKbps has 16 bits; larger settings must not wrap into a small rate.
TEST_P(StartBitrate, TargetKbpsTimesMultiplierIsTheSetting) {
    Settings settings;
    settings.targetBitrate = GetParam().setting;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    const mfxInfoMFX& mfx = fake_mfx::CallsOf(Fn::EncodeInit).at(0)->param.par.mfx;
    EXPECT_EQ(GetParam().targetKbps, mfx.TargetKbps);
    EXPECT_EQ(GetParam().multiplier, mfx.BRCParamMultiplier);
}

// 65535 is the last setting that fits without a multiplier; 65536 becomes 32768 x 2. 200001 would
// still be 66667 when divided by 3, so it takes 4, giving 50000 with the remainder of 1 dropped.
// 1000000 needs 16, as a fifteenth of it is 66666.
INSTANTIATE_TEST_SUITE_P(Rates, StartBitrate,
                         ::testing::Values(BitrateCase{5000, 5000, 0}, BitrateCase{65535, 65535, 0},
                                           BitrateCase{65536, 32768, 2}, BitrateCase{100000, 50000, 2},
                                           BitrateCase{200001, 50000, 4}, BitrateCase{1000000, 62500, 16}),
                         [](const ::testing::TestParamInfo<BitrateCase>& p) {
                             return "Kbps" + std::to_string(p.param.setting);
                         });

// The reported value is what the session answers after Init, which may differ from what was
// requested; text is the part of the description made from it.
struct DescriptionCase {
    mfxIMPL reported;
    const char* text;
};
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.reported; }

class StartDescription : public PipelineTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(StartDescription, NamesTheImplementationTheSessionReports) {
    // Only the answer to the query is scripted. The start still asks for software, so the expected
    // text proves that the description follows the report.
    fake_mfx::GetScript().SetQueryImpl(GetParam().reported);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(std::string("Intel QuickSync H.264 ") + GetParam().text + ", async depth 4", Stat(0));
}

INSTANTIATE_TEST_SUITE_P(
    Implementations, StartDescription,
    ::testing::Values(DescriptionCase{MFX_IMPL_SOFTWARE, "software emulation"},
                      DescriptionCase{0x0302, "hardware accelerated via Direct3D11 on adapter 1"},
                      DescriptionCase{0x0205, "hardware accelerated via Direct3D9 on adapter 2"},
                      DescriptionCase{0x0206, "hardware accelerated via Direct3D9 on adapter 3"},
                      DescriptionCase{0x0307, "hardware accelerated via Direct3D11 on adapter 4"},
                      DescriptionCase{0x0402, "hardware accelerated via VA-API on adapter 1"},
                      DescriptionCase{0x0204, "unknown implementation 00000204h"},
                      DescriptionCase{0x0003, "unknown implementation 00000003h"}),
    [](const ::testing::TestParamInfo<DescriptionCase>& p) { return "Impl" + std::to_string(p.param.reported); });

// The query serves the description only, so its failure must not end the start. The text then
// falls back to the implementation that was asked for, here software.
TEST_F(PipelineTest, FailedImplementationQueryDescribesTheRequest) {
    fake_mfx::GetScript().Push(Fn::QueryIMPL, MFX_ERR_UNKNOWN);
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 1", Stat(0));
}

// The runtime gives each parameter set behind a four-byte start code, and the host gets them in
// the avcC layout, where a length stands in place of the start code.
TEST_F(PipelineTest, StreamHeaderAndBitstreamSizeComeFromTheEncoder) {
    auto& script = fake_mfx::GetScript();
    script.sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x4D, 0x40, 0x28};
    // Adds 21 bytes to the first 8, making 29 in all, or 25 without the start code. That is the
    // 0x19 in the header below.
    for (int i = 4; i < 25; ++i) script.sps.push_back(static_cast<uint8_t>(i));
    script.pps = {0x00, 0x00, 0x00, 0x01, 0x68, 0xEE, 0x3C, 0x80};
    script.bufferSizeInKB = 300;
    ASSERT_EQ(S_OK, Start());
    // 8 bytes up to and including the SPS length, 25 of SPS, 3 for the PPS count and length, and 4
    // of PPS make 40.
    ASSERT_EQ(40u, GetHeaderSize(0));
    const uint8_t* header = GetHeader(0);
    // Version 1, then profile, compatibility and level copied from the SPS (4D 40 28), then FF for
    // four-byte lengths, E1 for one SPS, and the length 25 in big-endian order.
    const uint8_t head[] = {0x01, 0x4D, 0x40, 0x28, 0xFF, 0xE1, 0x00, 0x19};
    EXPECT_EQ(0, std::memcmp(head, header, sizeof(head)));
    EXPECT_EQ(0, std::memcmp(script.sps.data() + 4, header + 8, 25));
    // Starts at offset 33, which is 8 + 25: one PPS, its length 4, then its bytes without the
    // start code.
    const uint8_t tail[] = {0x01, 0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80};
    EXPECT_EQ(0, std::memcmp(tail, header + 33, sizeof(tail)));

    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    // The encoder's figure counts units of 1000 bytes, not 1024: 300 gives 300000.
    EXPECT_EQ(300000u, fake_mfx::CallsOf(Fn::EncodeFrameAsync).at(0)->bitstreamMaxLength);
}

// A runtime that leaves the parameter-set buffers as they were gives a
// header of the buffers' own size; what the host stores is zeros, never the
// stack's earlier contents.
TEST_F(PipelineTest, UnwrittenParameterSetsGiveAZeroFilledHeader) {
    fake_mfx::GetScript().parameterSetsUnwritten = true;
    ASSERT_EQ(S_OK, Start());
    // Each 100-byte area loses 4 bytes for the start code even though none was written, so the
    // total is 8 + 96 + 3 + 96 = 203. The second count and length therefore sit at offset 104 and
    // the PPS at 107.
    ASSERT_EQ(203u, GetHeaderSize(0));
    const uint8_t* header = GetHeader(0);
    const uint8_t head[] = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x60};
    EXPECT_EQ(0, std::memcmp(head, header, sizeof(head)));
    const std::vector<uint8_t> zeros(96, 0);
    EXPECT_EQ(0, std::memcmp(zeros.data(), header + 8, 96)) << "SPS bytes the runtime never wrote";
    const uint8_t middle[] = {0x01, 0x00, 0x60};
    EXPECT_EQ(0, std::memcmp(middle, header + 104, sizeof(middle)));
    EXPECT_EQ(0, std::memcmp(zeros.data(), header + 107, 96)) << "PPS bytes the runtime never wrote";
}

// Past 65535 kbit/s the encoder's buffer figures are in units of the
// bitrate multiplier too, so the first buffer is that many times larger.
TEST_F(PipelineTest, BitstreamSizeCountsTheBitrateMultiplier) {
    fake_mfx::GetScript().bufferSizeInKB = 300;
    Settings settings;
    settings.targetBitrate = 100000;  // multiplier 2
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    // 300 x 1000 x 2, the multiplier that a setting of 100000 needs.
    EXPECT_EQ(600000u, fake_mfx::CallsOf(Fn::EncodeFrameAsync).at(0)->bitstreamMaxLength);
}

// An encoder that reports no buffer size still gets a buffer that can grow.
TEST_F(PipelineTest, ZeroBufferSizeStartsFromOneRawPictureAndGrows) {
    // The one output is larger than a raw picture of the chosen size, so the first buffer is bound
    // to be too small and the growth path has to run.
    auto& script = fake_mfx::GetScript();
    script.bufferSizeInKB = 0;
    fake_mfx::OutputFrame big;
    big.bytes = {0x00, 0x00, 0x00, 0x01, 0x65};
    // The filler holds no zero bytes, so no second start code can appear and the output stays one
    // unit.
    big.bytes.resize(5000, 0xAB);
    script.outputs = {big};
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start(64, 32));
    ASSERT_EQ(S_OK, EncodeRgb4(64, 32, 0));
    const auto calls = fake_mfx::CallsOf(Fn::EncodeFrameAsync);
    ASSERT_EQ(2u, calls.size());
    // A raw 64x32 NV12 picture takes 3072 bytes. The 5000-byte output does not fit, so the encode
    // is tried again with 6144, twice the size.
    EXPECT_EQ(64u * 32 * 3 / 2, calls[0]->bitstreamMaxLength);
    EXPECT_EQ(64u * 32 * 3, calls[1]->bitstreamMaxLength);
    const auto frames = FetchAll();
    ASSERT_EQ(1u, frames.size());
    // The size stays 5000: four bytes in front and the unit of 4996 bytes behind them.
    EXPECT_EQ(4u + 4996u, frames[0].payload.size());
}

// One SDK step that fails: fn answers status once, and statusName is the text the host must then
// read from Stat(1).
struct StartFailure {
    const char* name;
    Fn fn;
    mfxStatus status;
    const char* statusName;
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class StartFailures : public PipelineTest, public ::testing::WithParamInterface<StartFailure> {};

// Each failing step ends the start with its status and keeps what it made;
// the next start releases it (TearDown and ASan see that nothing stays).
TEST_P(StartFailures, FailEarlyThenTheNextStartReleasesTheRemains) {
    const StartFailure& c = GetParam();
    // The pushed status is used up by the next call of that function, which is why the second
    // Start below succeeds without a reset of the script.
    fake_mfx::GetScript().Push(c.fn, c.status);
    EXPECT_EQ(E_FAIL, Start());
    EXPECT_EQ(c.statusName, Stat(1));
    // No start has succeeded yet, so the host must find neither a header nor a description, even
    // when the failure comes in the last step.
    EXPECT_EQ(0u, GetHeaderSize(0));
    EXPECT_EQ("", Stat(0));
    if (c.fn == Fn::EncodeInit) {
        EXPECT_EQ(0u, fake_mfx::CountOf(Fn::VppInit));
    }

    ASSERT_EQ(S_OK, Start());
    // Exactly one open session means that the one left by the failed start has been closed.
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    EXPECT_NE(0u, GetHeaderSize(0));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1000000));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(1u, FetchAll().size());
}

// A failed start after a good one leaves the good one's stream header and
// description, though the new start would have made others.
TEST_P(StartFailures, FailedRestartKeepsTheLastGoodHeaderAndDescription) {
    const StartFailure& c = GetParam();
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, StopEncoding(0));
    // The pointer is kept as well as the bytes: a host may still hold it, so a failed restart must
    // neither move the header nor rewrite it.
    const uint8_t* header = GetHeader(0);
    const std::vector<uint8_t> good(header, header + GetHeaderSize(0));
    ASSERT_FALSE(good.empty());
    const std::string description = Stat(0);
    ASSERT_EQ("Intel QuickSync H.264 software emulation, async depth 4", description);

    Settings settings;
    // Another depth and another SPS would change both the description and the header if the start
    // committed either too early.
    settings.asyncDepth = 2;
    WriteSettings(settings);
    fake_mfx::GetScript().sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x1F, 0xAC};
    fake_mfx::GetScript().Push(c.fn, c.status);
    EXPECT_EQ(E_FAIL, Start());
    EXPECT_EQ(c.statusName, Stat(1));
    EXPECT_EQ(header, GetHeader(0));
    EXPECT_EQ(good, std::vector<uint8_t>(header, header + GetHeaderSize(0)));
    EXPECT_EQ(description, Stat(0));
}

// The steps are listed in call order, so each case leaves a little more behind to release.
// QueryIMPL is absent because its failure does not end a start.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailures,
    ::testing::Values(StartFailure{"Init", Fn::Init, MFX_ERR_UNSUPPORTED, "MFX_ERR_UNSUPPORTED"},
                      StartFailure{"SetFrameAllocator", Fn::SetFrameAllocator, MFX_ERR_INVALID_HANDLE,
                                   "MFX_ERR_INVALID_HANDLE"},
                      StartFailure{"EncodeQueryIOSurf", Fn::EncodeQueryIOSurf, MFX_ERR_INVALID_VIDEO_PARAM,
                                   "MFX_ERR_INVALID_VIDEO_PARAM"},
                      StartFailure{"VppQueryIOSurf", Fn::VppQueryIOSurf, MFX_ERR_INCOMPATIBLE_VIDEO_PARAM,
                                   "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
                      StartFailure{"EncodeInit", Fn::EncodeInit, MFX_ERR_INVALID_VIDEO_PARAM,
                                   "MFX_ERR_INVALID_VIDEO_PARAM"},
                      StartFailure{"VppInit", Fn::VppInit, MFX_ERR_UNSUPPORTED, "MFX_ERR_UNSUPPORTED"},
                      StartFailure{"GetVideoParam", Fn::EncodeGetVideoParam, MFX_ERR_DEVICE_FAILED,
                                   "MFX_ERR_DEVICE_FAILED"}),
    [](const ::testing::TestParamInfo<StartFailure>& p) { return std::string(p.param.name); });

// The system-memory allocator refuses video memory: each pool's allocation
// can fail, and the next start frees the pool that was made.
TEST_F(PipelineTest, EitherAllocationCanFail) {
    constexpr mfxU16 kVideoMemory = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_DXVA2_DECODER_TARGET;
    // The first round makes the VPP input pool ask for video memory, the second the encoder's
    // pool. The type that is not under test is set to 0, with which allocation succeeds.
    for (bool encoderPool : {false, true}) {
        auto& script = fake_mfx::GetScript();
        script.vppInType = encoderPool ? 0 : static_cast<mfxU16>(kVideoMemory | MFX_MEMTYPE_FROM_VPPIN);
        script.encodeType = encoderPool ? static_cast<mfxU16>(kVideoMemory | MFX_MEMTYPE_FROM_ENCODE) : 0;
        EXPECT_EQ(E_FAIL, Start()) << encoderPool;
        EXPECT_EQ("MFX_ERR_UNSUPPORTED", Stat(1));
        // Allocation comes ahead of both Inits, so the encoder is never initialised on a missing
        // pool.
        EXPECT_EQ(0u, fake_mfx::CountOf(Fn::EncodeInit));
    }
    // Only this type needs clearing, as the second round already set the VPP one to 0.
    fake_mfx::GetScript().encodeType = 0;
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
}

// Partial acceleration is a warning, a positive status, and only errors may end a start. Both
// Inits are made to give it in the same start.
TEST_F(PipelineTest, PartialAccelerationLetsTheStartGoOn) {
    fake_mfx::GetScript().Push(Fn::EncodeInit, MFX_WRN_PARTIAL_ACCELERATION);
    fake_mfx::GetScript().Push(Fn::VppInit, MFX_WRN_PARTIAL_ACCELERATION);
    EXPECT_EQ(S_OK, Start());
}

// A start whose request the scripted hardware rules may alter. The rate floor uses aligned sizes
// and drops the fraction: 1920 x 1088 x 30 x 12 / 700000 is 1074.3, so asking 1000 yields 1074,
// while asking 1074 changes nothing.
struct AdjustedCase {
    const char* name;
    uint32_t width, height, fps;
    int kbps;
    const char* changes;  // what the description adds; "" for none
};
void PrintTo(const AdjustedCase& c, std::ostream* os) { *os << c.name; }

class AdjustedStarts : public PipelineTest, public ::testing::WithParamInterface<AdjustedCase> {};

// A hardware encoder raises a bitrate below its minimum and cuts an odd crop
// to even, answering MFX_WRN_INCOMPATIBLE_VIDEO_PARAM: the start goes on
// with what the runtime runs, the host gets S_OK and MFX_ERR_NONE as for any
// good start, and the description says what changed. The recording works.
TEST_P(AdjustedStarts, AWarnedStartIsAStartThatSaysWhatChanged) {
    const AdjustedCase& c = GetParam();
    fake_mfx::GetScript().hardwareRules = true;
    Settings settings;
    settings.targetBitrate = c.kbps;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start(c.width, c.height, c.fps));
    EXPECT_EQ("MFX_ERR_NONE", Stat(1));
    const auto init = fake_mfx::CallsOf(Fn::EncodeInit);
    ASSERT_EQ(1u, init.size());
    // The recorded result proves that the warning really was given; without this check a lenient
    // fake would let the case pass for the wrong reason.
    EXPECT_EQ(std::string(c.changes).empty() ? MFX_ERR_NONE : MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, init[0]->result);
    EXPECT_EQ(1u, fake_mfx::CountOf(Fn::VppInit));
    EXPECT_EQ(std::string("Intel QuickSync H.264 software emulation, async depth 4") + c.changes, Stat(0));
    EXPECT_NE(0u, GetHeaderSize(0));

    ASSERT_EQ(S_OK, EncodeRgb4(static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), kOneSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ((std::vector<uint64_t>{kOneSecond}), Timestamps(FetchAll()));
}

// Minimum = 12 x Width x Height x fps / 700000 on the 16-aligned picture.
INSTANTIATE_TEST_SUITE_P(
    RuntimeAdjustments, AdjustedStarts,
    ::testing::Values(AdjustedCase{"Dialog1000At1080p30", 1920, 1080, 30, 1000, ", target 1074 kbit/s (asked 1000)"},
                      AdjustedCase{"Default5000At2160p60", 3840, 2160, 60, 5000, ", target 8531 kbit/s (asked 5000)"},
                      AdjustedCase{"At720p60", 1280, 720, 60, 900, ", target 947 kbit/s (asked 900)"},
                      AdjustedCase{"JustAtTheMinimum", 1920, 1080, 30, 1074, ""},
                      AdjustedCase{"OddCrop", 853, 481, 30, 5000, ", size 852x480 (asked 853x481)"},
                      AdjustedCase{"OddCropAndLowRate", 1279, 720, 30, 100,
                                   ", target 473 kbit/s (asked 100), size 1278x720 (asked 1279x720)"}),
    [](const ::testing::TestParamInfo<AdjustedCase>& p) { return std::string(p.param.name); });

// A VPP warning that no reported value shows is named in the description;
// one a value shows is said by that value.
TEST_F(PipelineTest, AWarningFromVppInitLetsTheStartGoOnAndIsSaid) {
    fake_mfx::GetScript().Push(Fn::VppInit, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ("MFX_ERR_NONE", Stat(1));
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 4, VPP Init MFX_WRN_INCOMPATIBLE_VIDEO_PARAM",
              Stat(0));
    fake_mfx::GetScript().Push(Fn::VppInit, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    fake_mfx::GetScript().vppReport = [](mfxVideoParam& p) { p.vpp.Out.CropH = 14; };
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 4, VPP output size 16x14 (asked 16x16)",
              Stat(0));
    EXPECT_EQ(2u, fake_mfx::CountOf(Fn::VppGetVideoParam));
    // A runtime whose VPP cannot report leaves only the warning to say.
    fake_mfx::GetScript().Push(Fn::VppInit, MFX_WRN_PARTIAL_ACCELERATION);
    fake_mfx::GetScript().Push(Fn::VppGetVideoParam, MFX_ERR_UNSUPPORTED);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 4, VPP Init MFX_WRN_PARTIAL_ACCELERATION",
              Stat(0));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kOneSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(1u, FetchAll().size());
}

struct LimitCase {
    const char* name;
    uint32_t width, height, fps;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class RuntimeLimits : public PipelineTest, public ::testing::WithParamInterface<LimitCase> {};

// What the hardware encoder refuses stays a failed start, with the
// runtime's own status; VPP is never initialised.
TEST_P(RuntimeLimits, RefusedParametersFailWithTheRuntimesStatus) {
    const LimitCase& c = GetParam();
    fake_mfx::GetScript().hardwareRules = true;
    Settings settings;
    // Well above the minimum rate of every case here (the highest, 1280x720 at 173 fps, needs
    // about 2733), so the refusal can come only from the size or the frame rate.
    settings.targetBitrate = 20000;
    WriteSettings(settings);
    EXPECT_EQ(E_FAIL, Start(c.width, c.height, c.fps));
    EXPECT_EQ("MFX_ERR_INVALID_VIDEO_PARAM", Stat(1));
    EXPECT_EQ(0u, fake_mfx::CountOf(Fn::VppInit));
    EXPECT_EQ("", Stat(0));
}

// 173 fps is one more than the rate accepted in the next test, and 240 fps at a small size shows
// that the limit does not depend on the picture's area. Width and height are each tried alone at
// 16, and a 10x10 crop ends up on a 16x16 surface.
INSTANTIATE_TEST_SUITE_P(Refused, RuntimeLimits,
                         ::testing::Values(LimitCase{"Fps173", 1280, 720, 173}, LimitCase{"Fps240", 640, 480, 240},
                                           LimitCase{"Width16", 16, 64, 30}, LimitCase{"Height16", 64, 16, 30},
                                           LimitCase{"Crop10x10", 10, 10, 30}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

// The accepted side of the limits above: 172 fps, and 32 for both sides. The second start replaces
// the first without a stop, and the description without any addition shows that the runtime took
// the values as asked.
TEST_F(PipelineTest, At172FpsAndSize32TheRuntimeStarts) {
    fake_mfx::GetScript().hardwareRules = true;
    Settings settings;
    settings.targetBitrate = 20000;
    WriteSettings(settings);
    EXPECT_EQ(S_OK, Start(1280, 720, 172));
    EXPECT_EQ(S_OK, Start(32, 32, 30));
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 4", Stat(0));
}

struct DescribeCase {
    const char* name;
    void (*change)(mfxVideoParam& asked, mfxVideoParam& got, mfxVideoParam& vppGot);
    const char* changes;
    mfxStatus encodeInit = MFX_ERR_NONE;
    mfxStatus vppInit = MFX_ERR_NONE;
};
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

// What a 1280x720 start at 30 fps and 5000 kbit/s asks of ENCODE and VPP.
void AskedParams(mfxVideoParam* encode, mfxVideoParam* vpp) {
    *encode = mfxVideoParam{};
    encode->AsyncDepth = 2;
    encode->IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxInfoMFX& m = encode->mfx;
    m.CodecId = MFX_CODEC_AVC;
    m.TargetKbps = 5000;
    m.TargetUsage = 4;
    m.GopPicSize = 30;
    m.RateControlMethod = MFX_RATECONTROL_VBR;
    mfxFrameInfo& f = m.FrameInfo;
    f.FourCC = MFX_FOURCC_NV12;
    f.Width = 1280;
    f.Height = 720;
    f.CropW = 1280;
    f.CropH = 720;
    f.FrameRateExtN = 30;
    f.FrameRateExtD = 1;
    f.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    f.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    *vpp = mfxVideoParam{};
    vpp->AsyncDepth = 2;
    vpp->IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY;
    vpp->vpp.In = f;
    vpp->vpp.In.FourCC = MFX_FOURCC_RGB4;
    vpp->vpp.Out = f;
}

class SessionDescription : public ::testing::TestWithParam<DescribeCase> {};

// The description names each value a GetVideoParam reported other than
// asked, and only values both sides gave (0 is the runtime's choice, or
// none); an Init warning that no value shows is named.
TEST_P(SessionDescription, NamesWhatTheRuntimeChanged) {
    mfxVideoParam asked, vppAsked;
    AskedParams(&asked, &vppAsked);
    mfxVideoParam got = asked, vppGot = vppAsked;
    GetParam().change(asked, got, vppGot);
    const SessionFacts facts = {MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, 2, &asked, &got, GetParam().encodeInit,
                                &vppAsked, &vppGot, GetParam().vppInit};
    char text[kZavDescriptionSize];
    DescribeSession(facts, text, sizeof(text));
    EXPECT_EQ(std::string("Intel QuickSync H.264 hardware accelerated via Direct3D11 on adapter 1, async depth ") +
                  GetParam().changes,
              text);
}

using P = mfxVideoParam;
INSTANTIATE_TEST_SUITE_P(
    Values, SessionDescription,
    ::testing::Values(
        DescribeCase{"Nothing", [](P&, P&, P&) {}, "2"},
        DescribeCase{"Bitrate", [](P&, P& g, P&) { g.mfx.TargetKbps = 8531; }, "2, target 8531 kbit/s (asked 5000)"},
        DescribeCase{"BitrateThroughTheMultiplier",
                     [](P& a, P& g, P&) {
                         a.mfx.TargetKbps = 50000;
                         a.mfx.BRCParamMultiplier = 2;
                         g.mfx.TargetKbps = 25000;
                         g.mfx.BRCParamMultiplier = 4;
                     },
                     "2"},
        DescribeCase{"BitrateRaisedPastTheMultiplier",
                     [](P& a, P& g, P&) {
                         a.mfx.TargetKbps = 50000;
                         a.mfx.BRCParamMultiplier = 2;
                         g.mfx.TargetKbps = 60000;
                         g.mfx.BRCParamMultiplier = 2;
                     },
                     "2, target 120000 kbit/s (asked 100000)"},
        DescribeCase{"Size", [](P&, P& g, P&) { g.mfx.FrameInfo.CropW = 1278; }, "2, size 1278x720 (asked 1280x720)"},
        DescribeCase{"FrameRate",
                     [](P&, P& g, P&) {
                         g.mfx.FrameInfo.FrameRateExtN = 30000;
                         g.mfx.FrameInfo.FrameRateExtD = 1001;
                     },
                     "2, 30000/1001 fps (asked 30/1)"},
        DescribeCase{"SameFrameRateOtherwiseWritten",
                     [](P&, P& g, P&) {
                         g.mfx.FrameInfo.FrameRateExtN = 60;
                         g.mfx.FrameInfo.FrameRateExtD = 2;
                     },
                     "2"},
        DescribeCase{"TargetUsage", [](P&, P& g, P&) { g.mfx.TargetUsage = 7; }, "2, target usage 7 (asked 4)"},
        DescribeCase{"Gop", [](P&, P& g, P&) { g.mfx.GopPicSize = 256; }, "2, GOP 256 frames (asked 30)"},
        // The fields outside the first five: each one the plug-in gave.
        DescribeCase{"ReferenceFramesAndDistance",
                     [](P& a, P& g, P&) {
                         a.mfx.NumRefFrame = a.mfx.GopRefDist = 1;
                         g.mfx.NumRefFrame = 2;
                         g.mfx.GopRefDist = 3;
                     },
                     "2, GOP reference distance 3 (asked 1), reference frames 2 (asked 1)"},
        DescribeCase{"ProfileAndLevel",
                     [](P& a, P& g, P&) {
                         a.mfx.CodecProfile = MFX_PROFILE_AVC_HIGH;
                         a.mfx.CodecLevel = MFX_LEVEL_AVC_51;
                         g.mfx.CodecProfile = MFX_PROFILE_AVC_MAIN;
                         g.mfx.CodecLevel = MFX_LEVEL_AVC_41;
                     },
                     "2, profile 77 (asked 100), level 41 (asked 51)"},
        DescribeCase{"RateControlAndPattern",
                     [](P&, P& g, P&) {
                         g.mfx.RateControlMethod = MFX_RATECONTROL_CBR;
                         g.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
                     },
                     "2, rate control 1 (asked 2), IO pattern 0x2 (asked 0x1)"},
        DescribeCase{"SurfaceAndCropOffset",
                     [](P&, P& g, P&) {
                         g.mfx.FrameInfo.Height = 736;
                         g.mfx.FrameInfo.CropY = 8;
                     },
                     "2, crop at 0,8 (asked 0,0), surface 1280x736 (asked 1280x720)"},
        DescribeCase{"PictureFormat",
                     [](P&, P& g, P&) {
                         g.mfx.FrameInfo.PicStruct = MFX_PICSTRUCT_FIELD_TFF;
                         g.mfx.FrameInfo.ChromaFormat = MFX_CHROMAFORMAT_YUV422;
                     },
                     "2, chroma format 2 (asked 1), picture structure 2 (asked 1)"},
        DescribeCase{"DepthTheRuntimeChose", [](P&, P& g, P&) { g.AsyncDepth = 6; }, "6 (asked 2)"},
        DescribeCase{"VppOutputSize", [](P&, P&, P& v) { v.vpp.Out.CropW = 1278; },
                     "2, VPP output size 1278x720 (asked 1280x720)"},
        DescribeCase{"VppInputRateAndDepth",
                     [](P&, P&, P& v) {
                         v.vpp.In.FrameRateExtN = 25;
                         v.AsyncDepth = 5;
                     },
                     "2, VPP 25/1 fps (asked 30/1), VPP async depth 5 (asked 2)"},
        DescribeCase{"NotReported",
                     [](P&, P& g, P& v) {
                         g = mfxVideoParam{};
                         v = mfxVideoParam{};
                     },
                     "2"},
        DescribeCase{"LeftToTheEncoder",
                     [](P& a, P& g, P&) {
                         a.mfx.TargetUsage = 0;
                         g.mfx.TargetUsage = 4;
                         a.mfx.GopPicSize = 0;
                         g.mfx.GopPicSize = 60;
                         g.mfx.CodecProfile = MFX_PROFILE_AVC_CONSTRAINED_BASELINE;
                     },
                     "2"},
        DescribeCase{"Several",
                     [](P&, P& g, P&) {
                         g.mfx.TargetKbps = 947;
                         g.mfx.FrameInfo.CropH = 718;
                     },
                     "2, target 947 kbit/s (asked 5000), size 1280x718 (asked 1280x720)"},
        // A warning shown by a value needs no name; one no value shows does.
        DescribeCase{"EncodeWarningShownByItsValue", [](P&, P& g, P&) { g.mfx.FrameInfo.CropW = 1278; },
                     "2, size 1278x720 (asked 1280x720)", MFX_WRN_INCOMPATIBLE_VIDEO_PARAM},
        DescribeCase{"EncodeWarningAlone", [](P&, P&, P&) {}, "2, ENCODE Init MFX_WRN_PARTIAL_ACCELERATION",
                     MFX_WRN_PARTIAL_ACCELERATION},
        DescribeCase{"VppWarningAlone", [](P&, P&, P&) {}, "2, VPP Init MFX_WRN_INCOMPATIBLE_VIDEO_PARAM",
                     MFX_ERR_NONE, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM},
        DescribeCase{"UnnamedWarning", [](P&, P&, P&) {}, "2, VPP Init warning 42", MFX_ERR_NONE,
                     static_cast<mfxStatus>(42)}),
    [](const ::testing::TestParamInfo<DescribeCase>& p) { return std::string(p.param.name); });

// The description stays within its buffer, whatever the runtime reports,
// and is cut only between items, with a mark that it was.
TEST(SessionDescriptionBounds, EveryChangeAtOnceIsCutBetweenItems) {
    mfxVideoParam asked, vppAsked;
    AskedParams(&asked, &vppAsked);
    mfxVideoParam got = asked, vppGot = vppAsked;
    got.mfx.TargetKbps = 65535;
    got.mfx.BRCParamMultiplier = 65535;
    got.mfx.TargetUsage = 7;
    got.mfx.GopPicSize = 65535;
    got.mfx.FrameInfo.CropW = got.mfx.FrameInfo.CropH = 65535;
    got.mfx.FrameInfo.Width = got.mfx.FrameInfo.Height = 65535;
    got.mfx.FrameInfo.FrameRateExtN = 0xFFFFFFFFu;
    got.mfx.FrameInfo.FrameRateExtD = 0xFFFFFFFEu;
    vppGot.vpp.Out.CropW = vppGot.vpp.Out.CropH = 65535;
    const SessionFacts facts = {0x0204, -2147483647 - 1, &asked, &got, MFX_ERR_NONE, &vppAsked, &vppGot,
                                MFX_WRN_PARTIAL_ACCELERATION};
    char whole[kZavDescriptionSize];
    DescribeSession(facts, whole, sizeof(whole));
    const std::string text(whole);
    const std::string head = "Intel QuickSync H.264 unknown implementation 00000204h, async depth -2147483648";
    ASSERT_LE(text.size(), kZavDescriptionSize - 1);
    ASSERT_EQ(head, text.substr(0, head.size()));
    // Every item that is there is whole: the text is the head, whole items
    // from the full list in order, then the mark.
    const std::string items[] = {
        ", target 4294836225 kbit/s (asked 5000)", ", size 65535x65535 (asked 1280x720)",
        ", surface 65535x65535 (asked 1280x720)", ", 4294967295/4294967294 fps (asked 30/1)",
        ", target usage 7 (asked 4)", ", GOP 65535 frames (asked 30)",
        ", VPP output size 65535x65535 (asked 1280x720)"};
    std::string expected = head;
    size_t kept = 0;
    while (kept < 7 && expected.size() + items[kept].size() + 5 <= kZavDescriptionSize - 1) expected += items[kept++];
    ASSERT_LT(kept, 7u) << "the case must not fit 260";
    EXPECT_EQ(expected + ", ...", text);
    // A smaller buffer keeps fewer whole items; never a part of one.
    for (size_t size : {200u, 130u, 86u}) {
        std::vector<char> small(size + 8, 0x5A);
        DescribeSession(facts, small.data(), size);
        const std::string cut(small.data());
        EXPECT_LE(cut.size(), size - 1);
        EXPECT_EQ(", ...", cut.substr(cut.size() - 5)) << size;
        EXPECT_EQ(0, text.compare(0, cut.size() - 5, cut, 0, cut.size() - 5)) << size;
        for (size_t i = size; i < small.size(); ++i) EXPECT_EQ(0x5A, small[i]);
    }
    // Only a buffer too small for the head cuts inside it.
    char tiny[6];
    DescribeSession(facts, tiny, sizeof(tiny));
    EXPECT_EQ("Intel", std::string(tiny));
}

// Depth 0 leaves the depth to the runtime, and the description gives the
// one it chose; a depth the SDK's 16-bit field cannot hold is refused before
// the session, rather than reaching the runtime as another number.
TEST_F(PipelineTest, AsyncDepthZeroIsTheRuntimesChoiceAndDepthsPast16BitsAreRefused) {
    fake_mfx::GetScript().encodeReport = [](mfxVideoParam& p) {
        if (p.AsyncDepth == 0) p.AsyncDepth = 6;
    };
    const struct {
        int depth;
        HRESULT result;
        const char* status;
        const char* description;
    } cases[] = {
        {0, S_OK, "MFX_ERR_NONE", "Intel QuickSync H.264 software emulation, async depth 6 (asked 0)"},
        {65535, S_OK, "MFX_ERR_NONE", "Intel QuickSync H.264 software emulation, async depth 65535"},
        {65536, E_FAIL, "MFX_ERR_INVALID_VIDEO_PARAM", nullptr},
        {70000, E_FAIL, "MFX_ERR_INVALID_VIDEO_PARAM", nullptr},
        {-1, E_FAIL, "MFX_ERR_INVALID_VIDEO_PARAM", nullptr},
    };
    for (const auto& c : cases) {
        fake_mfx::ClearCalls();
        Settings settings;
        settings.asyncDepth = c.depth;
        WriteSettings(settings);
        const std::string before = Stat(0);
        EXPECT_EQ(c.result, Start()) << c.depth;
        EXPECT_EQ(c.status, Stat(1)) << c.depth;
        EXPECT_EQ(c.result == S_OK ? 1u : 0u, fake_mfx::CountOf(Fn::Init)) << c.depth;
        EXPECT_EQ(c.description ? std::string(c.description) : before, Stat(0)) << c.depth;
        if (c.result == S_OK) {
            EXPECT_EQ(static_cast<mfxU16>(c.depth), fake_mfx::CallsOf(Fn::EncodeInit).at(0)->param.par.AsyncDepth);
            EXPECT_EQ(static_cast<mfxU16>(c.depth), fake_mfx::CallsOf(Fn::VppInit).at(0)->param.par.AsyncDepth);
        }
    }
}

// One value above the known modes and one below zero. The mode is checked before a session is
// made, so Init must not be called.
TEST_F(PipelineTest, UnknownModeFailsBeforeTheSession) {
    for (int mode : {3, -1}) {
        Settings settings;
        settings.d3dMode = mode;
        WriteSettings(settings);
        EXPECT_EQ(E_FAIL, Start());
        EXPECT_EQ("MFX_ERR_UNSUPPORTED", Stat(1));
        EXPECT_EQ(0u, fake_mfx::CountOf(Fn::Init));
    }
}

#ifndef _WIN32
// Linux has no Direct3D: the hardware modes fail at the device and the next
// start still works.
TEST_F(PipelineTest, HardwareModesWithoutDirect3DFailAtTheDevice) {
    for (int mode : {1, 2}) {
        Settings settings;
        settings.d3dMode = mode;
        WriteSettings(settings);
        EXPECT_EQ(E_FAIL, Start());
        EXPECT_EQ(0u, fake_mfx::CountOf(Fn::SetHandle));
    }
    // Default settings bring back the software mode, since the mode written in the loop would
    // otherwise still apply.
    WriteSettings(Settings());
    EXPECT_EQ(S_OK, Start());
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
}
#endif

// The encoder input pool holds what ENCODE asks for plus what VPP asks for
// at its output, whatever the minimum counts say.
TEST_F(PipelineTest, EncoderPoolIsBothSuggestionsTogether) {
    auto& script = fake_mfx::GetScript();
    // Each pair is the minimum and the suggested count. The pool must have 3 + 2 = 5 surfaces;
    // going by the minimums would give 2.
    script.encodeSurfaces = {1, 3};
    script.vppOutSurfaces = {1, 2};
    script.encodeDelay = 100;  // ENCODE keeps every surface it gets
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i)) << i;
    // All five surfaces are held by the encoder, so the sixth picture finds none free. It fails
    // before VPP runs, which is why the count below stays at 5.
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 5));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(5u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
    std::vector<mfxFrameSurface1*> surfaces;
    for (const auto* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync)) surfaces.push_back(call->surfaceIn);
    // std::unique only removes neighbours, so the pointers are sorted first. No duplicates means
    // that a surface still in use was not handed out again.
    std::sort(surfaces.begin(), surfaces.end());
    EXPECT_EQ(surfaces.end(), std::unique(surfaces.begin(), surfaces.end()));
}

// The VPP input pool holds what VPP suggests, not its minimum: the
// system-memory allocator counts NumFrameMin, so the start must raise it.
TEST_F(PipelineTest, VppInputPoolIsTheSuggestion) {
    FakeRetryClock clock;
    auto& script = fake_mfx::GetScript();
    script.vppInSurfaces = {1, 3};
    script.vppKeepsInputLocked = true;  // VPP keeps every input it gets
    ASSERT_EQ(S_OK, Start());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i)) << i;
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 3));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(std::vector<uint32_t>(25, 1), clock.Sleeps());
    std::vector<mfxFrameSurface1*> surfaces;
    for (const auto* call : fake_mfx::CallsOf(Fn::VppRunFrameAsync)) surfaces.push_back(call->surfaceIn);
    std::sort(surfaces.begin(), surfaces.end());
    EXPECT_EQ(3, std::unique(surfaces.begin(), surfaces.end()) - surfaces.begin());
}

// A start without a stop must deliver the pictures the first session still holds, close that
// session, and queue its own output behind them.
TEST_F(PipelineTest, SecondStartDrainsTheFirstSessionAheadOfItsOwn) {
    ASSERT_EQ(S_OK, Start());
    for (uint64_t s = 1; s <= 3; ++s) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, s * 1000000));
    // Nothing has come out yet, so all three pictures are still inside the first session when the
    // second start arrives.
    EXPECT_TRUE(FetchAll().empty());
    // Taken before the restart and used only for comparison, because the session itself is closed
    // by then.
    const void* firstSession = fake_mfx::CallsOf(Fn::Init).at(0)->session;

    ASSERT_EQ(S_OK, Start(32, 32));
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    const auto closes = fake_mfx::CallsOf(Fn::Close);
    // Searches all closes, since a fresh encoder's first start also records one on the null
    // session. The result is checked so that only a successful close of the first session counts.
    EXPECT_TRUE(std::any_of(closes.begin(), closes.end(), [&](const fake_mfx::Call* c) {
        return c->session == firstSession && c->result == MFX_ERR_NONE;
    }));
    for (uint64_t s = 10; s <= 13; ++s) ASSERT_EQ(S_OK, EncodeRgb4(32, 32, s * 1000000));
    ASSERT_EQ(S_OK, StopEncoding(0));
    // The three old timestamps come first and the four new ones follow, with none lost at the
    // change of picture size.
    EXPECT_EQ((std::vector<uint64_t>{1000000, 2000000, 3000000, 10000000, 11000000, 12000000, 13000000}),
              Timestamps(FetchAll()));
}

}  // namespace
