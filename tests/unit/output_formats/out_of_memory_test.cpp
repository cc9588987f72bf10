// Packaging that runs out of memory loses the frame and says so with
// MFX_ERR_MEMORY_ALLOC: no exception, no partial payload in the queue,
// nothing leaked (the leak checker runs at exit), and the bitstream is still
// consumed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encoder/zav_encoder.h"
#include "failing_new/failing_new.h"

namespace {

std::vector<uint8_t> Units(int count) {
    std::vector<uint8_t> bytes;
    for (int unit = 0; unit < count; ++unit) bytes.insert(bytes.end(), {0, 0, 1, 0x41, 0x9A});
    return bytes;
}

void Package(CZavEncoder& encoder, std::vector<uint8_t>& bytes, mfxStatus* sts, mfxU32* left) {
    mfxBitstream bitstream{};
    bitstream.Data = bytes.data();
    bitstream.DataLength = static_cast<mfxU32>(bytes.size());
    *sts = encoder.PackageBitstream(&bitstream);
    *left = bitstream.DataLength;
}

// Fails the 1st, 2nd, ... allocation of one packaging until it gets
// through; returns how many allocations that took.
int FailEachAllocationInTurn(CZavEncoder& encoder, std::vector<uint8_t> bytes) {
    const size_t queued = encoder.GetCount();
    for (int n = 1;; ++n) {
        mfxStatus sts = MFX_ERR_UNKNOWN;
        mfxU32 left = 1;
        const bool failed = failing_new::FailsAt(n, [&] { Package(encoder, bytes, &sts, &left); });
        EXPECT_EQ(sts, failed ? MFX_ERR_MEMORY_ALLOC : MFX_ERR_NONE) << "allocation " << n;
        EXPECT_EQ(left, 0u) << "allocation " << n;
        if (!failed) {
            EXPECT_EQ(encoder.GetCount(), queued + 1);
            return n;
        }
        EXPECT_EQ(encoder.GetCount(), queued) << "allocation " << n;
    }
}

TEST(PackagingOutOfMemory, RecordAndPayloadBufferCanFail) {
    CZavEncoder encoder;
    // 40 units: the record and one payload buffer, sized exactly by a first
    // scan, so the frame never grows however many units it holds; then the
    // queue's first storage.
    EXPECT_EQ(FailEachAllocationInTurn(encoder, Units(40)), 4);
    ZAV_ENCODED_FRAME* frame = encoder.PopFrame();
    EXPECT_EQ(frame->dwDataSize, 40u * 6);
    FreeEncodedFrame(frame);
}

TEST(PackagingOutOfMemory, QueueThatCannotGrowLosesTheFrameAndSaysSo) {
    // The queue allocates storage only now and then as it fills; every one
    // of those moments is met on the way to a few hundred frames.
    CZavEncoder encoder;
    bool queueAllocated = false;
    for (int frame = 0; frame < 300; ++frame) {
        queueAllocated |= FailEachAllocationInTurn(encoder, Units(1)) > 3;
    }
    EXPECT_TRUE(queueAllocated);
    encoder.FreeAllFrames();
}

}  // namespace
