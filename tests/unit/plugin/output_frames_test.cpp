// GetFrame and ReleaseFrame: frames leave the output queue oldest first,
// belong to the host until released, and only a frame the host holds now is
// ever freed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <mfxstructures.h>

#include "encoder/zav_encoder.h"
#include "plugin/module_state.h"
#include "zav/zav.h"

namespace {

class OutputFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Init(""), S_OK); }
    void TearDown() override { Uninit(); }

    // Queues one frame the way a finished encode does.
    void QueueFrame(std::vector<uint8_t> annexB, mfxU64 timeStamp90kHz, mfxU16 frameType) {
        mfxBitstream bitstream{};
        bitstream.Data = annexB.data();
        bitstream.DataLength = static_cast<mfxU32>(annexB.size());
        bitstream.MaxLength = bitstream.DataLength;
        bitstream.TimeStamp = timeStamp90kHz;
        bitstream.FrameType = frameType;
        ASSERT_EQ(g_pEncoder->PackageBitstream(&bitstream), MFX_ERR_NONE);
    }

    static ENCODER_OUTPUT_FRAME Untouched() {
        ENCODER_OUTPUT_FRAME frame;
        std::memset(&frame, 0xAB, sizeof(frame));
        return frame;
    }
};

TEST_F(OutputFrames, EmptyQueueAnswersFalseWithTheFieldsZero) {
    ENCODER_OUTPUT_FRAME frame = Untouched();
    EXPECT_EQ(GetFrame(0, &frame), S_FALSE);
    EXPECT_EQ(frame.dwReserved0, 0xABABABABu);
    EXPECT_EQ(frame.bKeyFrame, 0u);
    EXPECT_EQ(frame.qwTimestamp, 0u);
    EXPECT_EQ(frame.lpData, nullptr);
    EXPECT_EQ(frame.dwDataSize, 0u);
    EXPECT_EQ(frame.hFrame, nullptr);
}

TEST_F(OutputFrames, FramesComeOutOldestFirstAndReleaseClearsTheHandle) {
    QueueFrame({0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00}, 2999, MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR);
    QueueFrame({0x00, 0x00, 0x01, 0x41, 0x9A}, 90000, MFX_FRAMETYPE_P);

    ENCODER_OUTPUT_FRAME first = Untouched();
    ASSERT_EQ(GetFrame(0, &first), S_OK);
    EXPECT_EQ(first.dwReserved0, 0xABABABABu);
    EXPECT_EQ(first.bKeyFrame, 1u);
    EXPECT_EQ(first.qwTimestamp, 33322u);
    const std::vector<uint8_t> payload = {0x00, 0x00, 0x00, 0x04, 0x65, 0x88, 0x84, 0x00};
    ASSERT_EQ(first.dwDataSize, payload.size());
    EXPECT_EQ(std::vector<uint8_t>(first.lpData, first.lpData + first.dwDataSize), payload);
    EXPECT_NE(first.hFrame, nullptr);

    ENCODER_OUTPUT_FRAME second = Untouched();
    ASSERT_EQ(GetFrame(0, &second), S_OK);
    EXPECT_EQ(second.bKeyFrame, 0u);
    EXPECT_EQ(second.qwTimestamp, 1000000u);
    EXPECT_EQ(second.dwDataSize, 6u);
    EXPECT_NE(second.hFrame, first.hFrame);

    ENCODER_OUTPUT_FRAME none{};
    EXPECT_EQ(GetFrame(0, &none), S_FALSE);

    EXPECT_EQ(ReleaseFrame(0, &first), S_OK);
    EXPECT_EQ(first.lpData, nullptr);
    EXPECT_EQ(first.dwDataSize, 0u);
    EXPECT_EQ(first.hFrame, nullptr);
    EXPECT_EQ(first.bKeyFrame, 1u);
    EXPECT_EQ(first.qwTimestamp, 33322u);
    EXPECT_EQ(first.dwReserved0, 0xABABABABu);
    EXPECT_EQ(ReleaseFrame(0, &first), E_POINTER) << "the cleared record has no handle";

    EXPECT_EQ(ReleaseFrame(0, &second), S_OK);
}

TEST_F(OutputFrames, StaleAndForeignHandlesAreRefusedAndFreeNothing) {
    QueueFrame({0x00, 0x00, 0x01, 0x65, 0x11}, 0, MFX_FRAMETYPE_I);
    ENCODER_OUTPUT_FRAME frame{};
    ASSERT_EQ(GetFrame(0, &frame), S_OK);
    ENCODER_OUTPUT_FRAME staleCopy = frame;
    ASSERT_EQ(ReleaseFrame(0, &frame), S_OK);

    // Freeing either would be a double free or a free of memory never
    // allocated; the sanitizer build reports both.
    EXPECT_EQ(ReleaseFrame(0, &staleCopy), E_INVALIDARG);
    EXPECT_NE(staleCopy.hFrame, nullptr) << "a refused record is left as it was";
    ZAV_ENCODED_FRAME foreign{};
    ENCODER_OUTPUT_FRAME foreignRecord{};
    foreignRecord.hFrame = &foreign;
    EXPECT_EQ(ReleaseFrame(0, &foreignRecord), E_INVALIDARG);

    // A frame still queued has not been handed out either.
    QueueFrame({0x00, 0x00, 0x01, 0x41, 0x22}, 0, MFX_FRAMETYPE_P);
    EXPECT_EQ(ReleaseFrame(0, &staleCopy), E_INVALIDARG);
    ENCODER_OUTPUT_FRAME next{};
    ASSERT_EQ(GetFrame(0, &next), S_OK);
    EXPECT_EQ(ReleaseFrame(0, &next), S_OK);
}

TEST_F(OutputFrames, UninitFreesQueuedFramesButNotHandedOutOnes) {
    QueueFrame({0x00, 0x00, 0x01, 0x65, 0x11}, 0, MFX_FRAMETYPE_I);
    QueueFrame({0x00, 0x00, 0x01, 0x41, 0x22}, 3000, MFX_FRAMETYPE_P);
    ENCODER_OUTPUT_FRAME held{};
    ASSERT_EQ(GetFrame(0, &held), S_OK);

    // The second frame is freed with the encoder (the leak check would see
    // it otherwise); the first stays the host's and readable.
    ASSERT_EQ(Uninit(), S_OK);
    EXPECT_EQ(held.lpData[4], 0x65);
    EXPECT_EQ(ReleaseFrame(0, &held), E_UNEXPECTED);

    ASSERT_EQ(Init(""), S_OK);
    EXPECT_EQ(ReleaseFrame(0, &held), S_OK);
    ENCODER_OUTPUT_FRAME none{};
    EXPECT_EQ(GetFrame(0, &none), S_FALSE);
}

// Frames of one size, released and replaced one after another, are where
// malloc hands a new frame the old one's memory (a build without a
// sanitizer's quarantine does so at once). A stale copy must still not
// release the live frame.
TEST_F(OutputFrames, StaleCopyIsRefusedWhenANewFrameTookTheOldMemory) {
    ENCODER_OUTPUT_FRAME staleCopy{};
    for (uint8_t n = 0; n < 8; ++n) {
        QueueFrame({0x00, 0x00, 0x01, 0x41, n}, n, MFX_FRAMETYPE_P);
        ENCODER_OUTPUT_FRAME live{};
        ASSERT_EQ(GetFrame(0, &live), S_OK);
        if (n != 0) {
            EXPECT_EQ(ReleaseFrame(0, &staleCopy), E_INVALIDARG) << "frame " << int{n};
            EXPECT_NE(live.hFrame, staleCopy.hFrame) << "frame " << int{n};
        }
        // The live frame is untouched and still the host's to release.
        EXPECT_EQ(std::vector<uint8_t>({0x00, 0x00, 0x00, 0x02, 0x41, n}),
                  std::vector<uint8_t>(live.lpData, live.lpData + live.dwDataSize));
        staleCopy = live;
        ASSERT_EQ(ReleaseFrame(0, &live), S_OK);
    }
}

}  // namespace
