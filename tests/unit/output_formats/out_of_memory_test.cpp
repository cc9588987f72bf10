// Packaging that runs out of memory drops the frame: no exception, no
// partial payload in the queue, nothing leaked (the leak checker runs at
// exit), and the bitstream is still consumed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encoder/zav_encoder.h"
#include "failing_new.h"

namespace {

TEST(PackagingOutOfMemory, EveryAllocationCanFail) {
    // 40 units: the first buffer, then growth, then the queue's own storage.
    std::vector<uint8_t> bytes;
    for (int unit = 0; unit < 40; ++unit) bytes.insert(bytes.end(), {0, 0, 1, 0x41, 0x9A});

    int n = 1;
    for (;; ++n) {
        CZavEncoder encoder;
        mfxBitstream bitstream{};
        bitstream.Data = bytes.data();
        bitstream.DataLength = static_cast<mfxU32>(bytes.size());
        mfxStatus sts = MFX_ERR_UNKNOWN;
        const bool failed = failing_new::FailsAt(n, [&] { sts = encoder.PackageBitstream(&bitstream); });
        EXPECT_EQ(sts, MFX_ERR_NONE) << "allocation " << n;
        EXPECT_EQ(bitstream.DataLength, 0u) << "allocation " << n;
        if (!failed) {
            ASSERT_EQ(encoder.GetCount(), 1u);
            ZAV_ENCODED_FRAME* frame = encoder.PopFrame();
            EXPECT_EQ(frame->dwDataSize, 40u * 6);
            FreeEncodedFrame(frame);
            break;
        }
        EXPECT_TRUE(encoder.IsEmpty()) << "allocation " << n;
    }
    // The record, the first buffer, a few growths and the queue.
    EXPECT_GT(n, 4);
}

}  // namespace
