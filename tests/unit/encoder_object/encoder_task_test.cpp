// CZavEncoderTask: its bitstream buffer and sync points.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/encoder_task.h"

namespace {

// Turns a number into an opaque handle. These tests only store and compare it, so it need not
// point at anything.
mfxSyncPoint SyncPoint(uintptr_t value) { return reinterpret_cast<mfxSyncPoint>(value); }

TEST(EncoderTask, StartsEmptyAndKeepsItsSyncPoints) {
    CZavEncoderTask task;
    EXPECT_EQ(task.GetVppSyncPoint(), nullptr);
    EXPECT_EQ(task.GetEncodeSyncPoint(), nullptr);
    mfxBitstream zero;
    std::memset(&zero, 0, sizeof(zero));
    // Compares every byte, padding and reserved fields included, which is why the reference above
    // is cleared with memset.
    EXPECT_EQ(std::memcmp(task.GetBitstream(), &zero, sizeof(zero)), 0);

    // Two different non-null values, so a setter that wrote the other's field would show in the
    // checks below.
    task.SetVppSyncPoint(SyncPoint(0x10));
    task.SetEncodeSyncPoint(SyncPoint(0x20));
    EXPECT_EQ(task.GetVppSyncPoint(), SyncPoint(0x10));
    EXPECT_EQ(task.GetEncodeSyncPoint(), SyncPoint(0x20));
}

TEST(EncoderTask, AllocBitstreamStartsAFreshBitstreamEachTime) {
    CZavEncoderTask task;
    mfxU8* first = task.AllocBitstream(64);
    ASSERT_NE(first, nullptr);
    mfxBitstream* bitstream = task.GetBitstream();
    EXPECT_EQ(bitstream->Data, first);
    EXPECT_EQ(bitstream->MaxLength, 64u);
    std::memset(first, 0x5A, 64);  // the whole buffer is writable

    // Leaves non-zero marks, as a used bitstream would have, so the zeros expected after the
    // second allocation can only come from a reset. The pointer is fetched once, so the task must
    // keep the same structure across AllocBitstream and FreeBitstream.
    bitstream->DataOffset = 3;
    bitstream->DataLength = 40;
    bitstream->TimeStamp = 9000;
    bitstream->FrameType = 1;
    mfxU8* second = task.AllocBitstream(128);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bitstream->Data, second);
    EXPECT_EQ(bitstream->MaxLength, 128u);
    EXPECT_EQ(bitstream->DataOffset, 0u);
    EXPECT_EQ(bitstream->DataLength, 0u);
    EXPECT_EQ(bitstream->TimeStamp, 0u);
    EXPECT_EQ(bitstream->FrameType, 0u);
    std::memset(second, 0x5A, 128);

    task.FreeBitstream();
    EXPECT_EQ(bitstream->Data, nullptr);
    task.FreeBitstream();  // twice is harmless
}

// Only a 32-bit process is sure to be refused 4 GB; there the failure must
// come back as null, not as an exception.
TEST(EncoderTask, AllocBitstreamAnswersNullWhenMemoryRunsOut) {
    if (sizeof(void*) != 4) {
        GTEST_SKIP() << "a 64-bit process may be granted 4 GB";
    }
    CZavEncoderTask task;
    // A successful allocation first: the null Data and zero MaxLength below then show that a
    // failed call also drops the earlier 16-byte buffer.
    ASSERT_NE(task.AllocBitstream(16), nullptr);
    EXPECT_EQ(task.AllocBitstream(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(task.GetBitstream()->Data, nullptr);
    EXPECT_EQ(task.GetBitstream()->MaxLength, 0u);
}

}  // namespace
