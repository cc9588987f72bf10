// Settings above TargetKbps's 16 bits go to ENCODE through the bitrate
// multiplier: the smallest multiplier that brings the rate into 16 bits, and
// the rate rounded to the nearest multiple of it (a half step rounds up).
#include <mfxstructures.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "pipeline_fixture.h"

namespace {

using fake_mfx::Fn;

struct MultiplierCase {
    int setting;
    mfxU16 targetKbps;
    mfxU16 multiplier;
};
void PrintTo(const MultiplierCase& c, std::ostream* os) { *os << c.setting; }

class BitrateMultiplier : public PipelineTest, public ::testing::WithParamInterface<MultiplierCase> {};

TEST_P(BitrateMultiplier, RateIsTheNearestMultipleOfTheSmallestMultiplier) {
    const MultiplierCase& c = GetParam();
    Settings settings;
    settings.targetBitrate = c.setting;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    const mfxInfoMFX& mfx = fake_mfx::CallsOf(Fn::EncodeInit).at(0)->param.par.mfx;
    EXPECT_EQ(c.targetKbps, mfx.TargetKbps);
    EXPECT_EQ(c.multiplier, mfx.BRCParamMultiplier);
    // The table's own arithmetic: within half a step of the setting.
    const int64_t product = int64_t{c.targetKbps} * c.multiplier;
    EXPECT_LE(std::llabs(product - c.setting) * 2, int64_t{c.multiplier}) << product;
}

// Values just below, at and just above half a step for even and odd
// multipliers, a multiplier's exact top, and the largest setting.
INSTANTIATE_TEST_SUITE_P(
    Rates, BitrateMultiplier,
    ::testing::Values(MultiplierCase{65536, 32768, 2},      // exact
                      MultiplierCase{65537, 32769, 2},      // half step: up
                      MultiplierCase{99999, 50000, 2},      // half step: up
                      MultiplierCase{100001, 50001, 2},     // half step: up
                      MultiplierCase{131069, 65535, 2},     // half step below the top: up
                      MultiplierCase{131070, 65535, 2},     // 2 x 65535, still multiplier 2
                      MultiplierCase{131071, 43690, 3},     // a third above: down
                      MultiplierCase{131072, 43691, 3},     // two thirds above: up
                      MultiplierCase{196605, 65535, 3},     // 3 x 65535
                      MultiplierCase{200001, 50000, 4},     // a quarter above: down
                      MultiplierCase{200002, 50001, 4},     // half step: up
                      MultiplierCase{200003, 50001, 4},     // three quarters: up
                      MultiplierCase{1000007, 62500, 16},   // 7/16 above: down
                      MultiplierCase{1000008, 62501, 16},   // half step: up
                      MultiplierCase{2147483647, 65534, 32769}),
    [](const ::testing::TestParamInfo<MultiplierCase>& p) { return "Kbps" + std::to_string(p.param.setting); });

}  // namespace
