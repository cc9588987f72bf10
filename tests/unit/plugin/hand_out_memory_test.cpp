// GetFrame out of memory: the room to record a frame as the host's is made
// before the frame leaves the queue, so a refused hand-out loses nothing and
// the same frame comes out whole on the next call; and once that room is
// made, recording the frame needs no memory at all, so a hand-out never ends
// the process however little memory is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <mfxstructures.h>

#include "encoder/zav_encoder.h"
#include "failing_new/failing_new.h"
#include "plugin/module_state.h"
#include "zav/zav.h"

namespace {

using failing_new::Requests;

// Enough hand-outs for the list to fill up three times over, whatever room
// an earlier test in the same process left it.
constexpr int kMaxFrames = 5000;
constexpr int kRefusalsWanted = 3;

std::vector<uint8_t> AnnexBOf(int n) {
    return {0x00, 0x00, 0x00, 0x01, n % 2 == 0 ? uint8_t{0x65} : uint8_t{0x41}, static_cast<uint8_t>(n),
            static_cast<uint8_t>(n * 7), 0x80};
}
std::vector<uint8_t> PayloadOf(int n) {
    std::vector<uint8_t> bytes = AnnexBOf(n);
    bytes[3] = 0x04;  // the start code turned into the unit's length
    return bytes;
}
// 90 kHz ticks that come back as 1000 * (n + 1) microseconds.
mfxU64 TicksOf(int n) { return static_cast<mfxU64>(90 * (n + 1)); }

struct Arming {
    const char* name;
    void (*arm)();
};

void PrintTo(const Arming& a, std::ostream* os) { *os << a.name; }

const Arming kArmings[] = {
    {"the next allocation fails", [] { failing_new::FailNext(Requests::kAll); }},
    {"every allocation fails", [] { failing_new::FailEvery(Requests::kAll); }},
};

class HandOutMemory : public ::testing::TestWithParam<Arming> {
protected:
    void SetUp() override { ASSERT_EQ(Init(""), S_OK); }
    // Queues frame n the way a finished encode does.
    static void Queue(int n) {
        std::vector<uint8_t> annexB = AnnexBOf(n);
        mfxBitstream bitstream{};
        bitstream.Data = annexB.data();
        bitstream.DataLength = static_cast<mfxU32>(annexB.size());
        bitstream.MaxLength = bitstream.DataLength;
        bitstream.TimeStamp = TicksOf(n);
        bitstream.FrameType = n % 2 == 0 ? MFX_FRAMETYPE_I : MFX_FRAMETYPE_P;
        ASSERT_EQ(g_pEncoder->PackageBitstream(&bitstream), MFX_ERR_NONE);
    }
    void TearDown() override {
        failing_new::Disarm();
        Uninit();
    }
};

// The host keeps every frame it gets, so the list of handed-out frames
// fills up again and again as it grows; each hand-out is tried first with
// memory failing, with two frames queued: the oldest must be the one that
// comes out.
TEST_P(HandOutMemory, RefusedHandOutKeepsTheOldestFrameForTheNextCall) {
    std::vector<ENCODER_OUTPUT_FRAME> held;
    int refusals = 0;
    ASSERT_NO_FATAL_FAILURE(Queue(0));
    int n = 0;
    for (; n < kMaxFrames && refusals < kRefusalsWanted; ++n) {
        ASSERT_NO_FATAL_FAILURE(Queue(n + 1));
        SCOPED_TRACE(testing::Message() << "frame " << n);
        ENCODER_OUTPUT_FRAME frame{};
        GetParam().arm();
        const HRESULT tried = GetFrame(0, &frame);
        const bool ranOut = failing_new::Disarm();
        if (ranOut) {
            // Nothing left the queue and nothing was handed out.
            ASSERT_EQ(tried, E_FAIL);
            ++refusals;
            frame = ENCODER_OUTPUT_FRAME{};
            ASSERT_EQ(GetFrame(0, &frame), S_OK);
        } else {
            ASSERT_EQ(tried, S_OK);
        }
        EXPECT_EQ(frame.qwTimestamp, 1000u * static_cast<uint64_t>(n + 1));
        EXPECT_EQ(frame.bKeyFrame, n % 2 == 0 ? 1u : 0u);
        ASSERT_NE(frame.lpData, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(frame.lpData, frame.lpData + frame.dwDataSize), PayloadOf(n));
        for (const ENCODER_OUTPUT_FRAME& other : held) EXPECT_NE(other.hFrame, frame.hFrame);
        held.push_back(frame);
    }
    // The list grew while the host held more and more; each growth was a
    // hand-out that met the failure.
    EXPECT_EQ(refusals, kRefusalsWanted);
    ENCODER_OUTPUT_FRAME last{};
    ASSERT_EQ(GetFrame(0, &last), S_OK);
    EXPECT_EQ(last.qwTimestamp, 1000u * static_cast<uint64_t>(n + 1));
    held.push_back(last);
    ENCODER_OUTPUT_FRAME none{};
    EXPECT_EQ(GetFrame(0, &none), S_FALSE);
    for (ENCODER_OUTPUT_FRAME& frame : held) EXPECT_EQ(ReleaseFrame(0, &frame), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Failures, HandOutMemory, ::testing::ValuesIn(kArmings),
                         [](const ::testing::TestParamInfo<Arming>& p) {
                             return p.index == 0 ? std::string("NextFails") : std::string("EveryFails");
                         });

}  // namespace
