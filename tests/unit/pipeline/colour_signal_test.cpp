// The conversion VPP is asked for and the colour description ENCODE is
// given, decided by the encoded picture's rows.
#include <string>

#include "encoder/colour_signal.h"
#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

struct ColourCase {
    uint32_t srcW, srcH, dstW, dstH;
    int asyncDepth;
    bool hd;  // BT.709 expected
};
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
}

void ExpectStreamSignal(const fake_mfx::ParamCopy& param, bool hd, const std::string& where) {
    SCOPED_TRACE(where);
    const auto* vsi = param.Ext<mfxExtVideoSignalInfo>(MFX_EXTBUFF_VIDEO_SIGNAL_INFO);
    ASSERT_NE(nullptr, vsi);
    EXPECT_EQ(sizeof(mfxExtVideoSignalInfo), vsi->Header.BufferSz);
    EXPECT_EQ(5, vsi->VideoFormat);  // unspecified
    EXPECT_EQ(0, vsi->VideoFullRange);
    EXPECT_EQ(1, vsi->ColourDescriptionPresent);
    const mfxU16 code = hd ? 1 : 6;  // BT.709, or SMPTE 170M
    EXPECT_EQ(code, vsi->ColourPrimaries);
    EXPECT_EQ(code, vsi->TransferCharacteristics);
    EXPECT_EQ(code, vsi->MatrixCoefficients);
}

class ColourSignal : public PipelineTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourSignal, VppAndEncodeAreToldTheSameConversion) {
    const ColourCase& c = GetParam();
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ENCODER_START_PARAMS p = Params(c.srcW, c.srcH, c.dstW, c.dstH, 30);
    ASSERT_EQ(S_OK, StartEncoding(0, &p));

    // ENCODE sees the description from its surface query on, beside the
    // low-latency option when there is one.
    const auto encQuery = fake_mfx::CallsOf(Fn::EncodeQueryIOSurf);
    const auto enc = fake_mfx::CallsOf(Fn::EncodeInit);
    ASSERT_EQ(1u, encQuery.size());
    ASSERT_EQ(1u, enc.size());
    ExpectStreamSignal(encQuery[0]->param, c.hd, "ENCODE QueryIOSurf");
    ExpectStreamSignal(enc[0]->param, c.hd, "ENCODE Init");
    EXPECT_EQ(c.asyncDepth == 1 ? 2 : 1, enc[0]->param.par.NumExtParam);

    const auto vpp = fake_mfx::CallsOf(Fn::VppInit);
    ASSERT_EQ(1u, vpp.size());
    EXPECT_EQ(2, vpp[0]->param.par.NumExtParam);
    const auto* vsi = vpp[0]->param.Ext<mfxExtVPPVideoSignalInfo>(MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO);
    ASSERT_NE(nullptr, vsi);
    EXPECT_EQ(sizeof(mfxExtVPPVideoSignalInfo), vsi->Header.BufferSz);
    EXPECT_EQ(MFX_TRANSFERMATRIX_UNKNOWN, vsi->In.TransferMatrix);
    EXPECT_EQ(MFX_NOMINALRANGE_0_255, vsi->In.NominalRange);
    EXPECT_EQ(c.hd ? MFX_TRANSFERMATRIX_BT709 : MFX_TRANSFERMATRIX_BT601, vsi->Out.TransferMatrix);
    EXPECT_EQ(MFX_NOMINALRANGE_16_235, vsi->Out.NominalRange);
    EXPECT_NE(nullptr, vpp[0]->param.Ext<mfxExtVPPDoNotUse>(MFX_EXTBUFF_VPP_DONOTUSE));
}

// 720 rows is the boundary; the host's frames do not count, VPP's output does.
INSTANTIATE_TEST_SUITE_P(Boundaries, ColourSignal,
                         ::testing::Values(ColourCase{1280, 720, 1280, 720, 4, true},
                                           ColourCase{1280, 720, 1280, 718, 4, false},
                                           ColourCase{1280, 719, 1280, 719, 1, false},
                                           ColourCase{1280, 718, 1280, 720, 1, true},
                                           ColourCase{1920, 1080, 854, 480, 4, false},
                                           ColourCase{640, 480, 1920, 1080, 2, true},
                                           ColourCase{640, 480, 640, 480, 4, false}),
                         [](const ::testing::TestParamInfo<ColourCase>& p) {
                             const ColourCase& c = p.param;
                             return "Src" + std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + "Dst" +
                                    std::to_string(c.dstW) + "x" + std::to_string(c.dstH);
                         });

}  // namespace
