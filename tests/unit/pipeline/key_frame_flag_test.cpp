// The host's key-frame flag is bit 0 of the frame type the encoder reported
// for that very frame: every I frame is a key frame, IDR or not, and nothing
// else is, wherever the frame stands in the stream.
#include <mfxstructures.h>

#include <string>
#include <vector>

#include "pipeline_fixture.h"

namespace {


struct FrameTypeCase {
    mfxU16 frameType;
    bool keyFrame;
    const char* what;
};

// In stream order; the first frame is no I frame and a later one is an I
// frame without IDR, so a flag taken from the position, the IDR bit or a
// field pair's second field shows.
const FrameTypeCase kStream[] = {
    {MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF, false, "P first"},
    {MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR, true, "IDR"},
    {MFX_FRAMETYPE_B, false, "B"},
    {MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF, true, "I without IDR"},
    {MFX_FRAMETYPE_P, false, "P"},
    {MFX_FRAMETYPE_I, true, "plain I"},
    {MFX_FRAMETYPE_IDR, false, "IDR bit without I"},
    {MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_xI | MFX_FRAMETYPE_xIDR, false, "I only in the second field"},
    {MFX_FRAMETYPE_I | MFX_FRAMETYPE_xP, true, "I first field, P second"},
    {MFX_FRAMETYPE_B | MFX_FRAMETYPE_REF, false, "reference B"},
    {0xFFFE, false, "every bit but I"},
    {0xFFFF, true, "every bit"},
};

// Each case runs with ENCODE answering at once and with it holding frames
// back: the flag travels with its frame, not with the call that brought it
// out.
class KeyFrameFlag : public PipelineTest, public ::testing::WithParamInterface<int> {};

TEST_P(KeyFrameFlag, IsBitZeroOfEachFramesOwnType) {
    fake_mfx::Script& script = fake_mfx::GetScript();
    script.encodeDelay = GetParam();
    for (const FrameTypeCase& c : kStream) {
        fake_mfx::OutputFrame out;
        out.hasFrameType = true;
        out.frameType = c.frameType;
        script.outputs.push_back(out);
    }
    ASSERT_EQ(S_OK, Start());
    const size_t count = sizeof(kStream) / sizeof(kStream[0]);
    std::vector<DeliveredFrame> frames;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1000 * (i + 1)));
        for (DeliveredFrame& f : FetchAll()) frames.push_back(f);
    }
    // The frames ENCODE still holds come out of the stop's drain.
    ASSERT_EQ(S_OK, StopEncoding(0));
    for (DeliveredFrame& f : FetchAll()) frames.push_back(f);

    ASSERT_EQ(count, frames.size());
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(kStream[i].keyFrame, frames[i].keyFrame) << "frame " << i << ": " << kStream[i].what;
        EXPECT_EQ(1000 * (i + 1), frames[i].timestamp) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EncodeDelays, KeyFrameFlag, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return "delay" + std::to_string(p.param); });

}  // namespace
