// The system-memory allocator: frame sizes and plane offsets, the requests
// it refuses, and the pool shapes that session start and teardown rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstring>

#include "video_memory/frame_allocator.h"
#include "video_memory/sysmem_frame.h"

namespace {

// Gives each test its own function table and the helpers to build a request and to detect writes
// to a response. Tests call through the table and pass table.pthis back, as the runtime would.
class SysMemAllocator : public ::testing::Test {
protected:
    // The member initialiser zeroes the table before this body runs, so the entries filled in here
    // are not wiped.
    SysMemAllocator() { GetSysMemAllocator(&table); }

    // Minimum and suggested counts are equal by default; a test that needs to tell them apart
    // changes one afterwards.
    static mfxFrameAllocRequest Request(mfxU32 fourCC, mfxU16 width, mfxU16 height, mfxU16 minimum = 1) {
        mfxFrameAllocRequest request{};
        request.Info.FourCC = fourCC;
        request.Info.Width = width;
        request.Info.Height = height;
        request.Type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_EXTERNAL_FRAME;
        request.NumFrameMin = minimum;
        request.NumFrameSuggested = minimum;
        return request;
    }

    // The 0xAB fill makes any write visible, including a write of zero, which a zeroed response
    // would hide.
    static mfxFrameAllocResponse Untouched() {
        mfxFrameAllocResponse response;
        std::memset(&response, 0xAB, sizeof(response));
        return response;
    }

    // Compares the raw bytes rather than chosen fields, so a change to a reserved field fails as
    // well.
    static void ExpectUntouched(const mfxFrameAllocResponse& response) {
        const mfxFrameAllocResponse untouched = Untouched();
        EXPECT_EQ(std::memcmp(&response, &untouched, sizeof(response)), 0);
    }

    mfxFrameAllocator table{};
};

// Holds the requested size, the size after alignment and what follows from it. The byte count is
// 64-bit, as SysMemFrameBytes can exceed 32 bits.
struct FrameCase {
    const char* name;
    mfxU32 fourCC;
    mfxU16 width, height;
    mfxU16 alignedWidth, alignedHeight, pitch;
    uint64_t bytes;
    // Offsets from the buffer of the Y/R, U/G, V/B slots and of A.
    ptrdiff_t y, u, v, a;
};

// gtest prints a case by its name.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SysMemFrames : public SysMemAllocator, public ::testing::WithParamInterface<FrameCase> {};

// Follows one frame through Alloc, Lock, Unlock and Free, checking the record behind the memory id
// as well as the pointers that Lock hands out.
TEST_P(SysMemFrames, SizesAndPlanes) {
    const FrameCase& c = GetParam();
    mfxFrameAllocRequest request = Request(c.fourCC, c.width, c.height);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(table.Alloc(table.pthis, &request, &response), MFX_ERR_NONE);
    ASSERT_EQ(response.NumFrameActual, 1);

    // The memory id is a pointer to the allocator's own frame record, which lets the test see the
    // aligned size and the buffer. The record is gone after Free.
    const auto* frame = static_cast<const ZAV_SYSMEM_FRAME*>(response.mids[0]);
    EXPECT_EQ(frame->dwFourCC, c.fourCC);
    EXPECT_EQ(frame->wAlignedWidth, c.alignedWidth);
    EXPECT_EQ(frame->wAlignedHeight, c.alignedHeight);
    EXPECT_EQ(SysMemFrameBytes(c.fourCC, frame->wAlignedWidth, frame->wAlignedHeight), c.bytes);
    // The whole buffer is writable (the sanitizer catches a short one).
    std::memset(frame->pBuffer, 0x11, static_cast<size_t>(c.bytes));

    mfxFrameData data{};
    ASSERT_EQ(table.Lock(table.pthis, response.mids[0], &data), MFX_ERR_NONE);
    const mfxU8* base = frame->pBuffer;
    EXPECT_EQ(data.Pitch, c.pitch);
    EXPECT_EQ(data.Y - base, c.y);
    EXPECT_EQ(data.U - base, c.u);
    EXPECT_EQ(data.V - base, c.v);
    // A negative offset marks a format without an A plane. The data started zeroed, so a slot that
    // Lock skips reads as null here.
    if (c.a < 0) {
        EXPECT_EQ(data.A, nullptr);
    } else {
        EXPECT_EQ(data.A - base, c.a);
    }

    ASSERT_EQ(table.Unlock(table.pthis, response.mids[0], &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Pitch, 0);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(data.U, nullptr);
    EXPECT_EQ(data.V, nullptr);
    EXPECT_EQ(data.A, nullptr);
    // Reads back the last byte of the 0x11 fill, so it has to come before Free releases the
    // buffer.
    EXPECT_EQ(frame->pBuffer[c.bytes - 1], 0x11) << "unlock leaves the pixels alone";
    EXPECT_EQ(table.Free(table.pthis, &response), MFX_ERR_NONE);
}

// Both dimensions round up to a multiple of 32: 1080 becomes 1088, 1366 becomes 1376 and 1 becomes
// 32. NV12 then takes width * height * 3 / 2 bytes, so the tiny frame has 32 * 32 * 3 / 2 = 1536,
// with chroma from 1024. RGB4 has a pitch of 1376 * 4 = 5504.
INSTANTIATE_TEST_SUITE_P(
    Formats, SysMemFrames,
    ::testing::Values(FrameCase{"Nv12FullHd", MFX_FOURCC_NV12, 1920, 1080, 1920, 1088, 1920, 3133440, 0, 2088960,
                                2088961, -1},
                      FrameCase{"Rgb4Wxga", MFX_FOURCC_RGB4, 1366, 768, 1376, 768, 5504, 4227072, 2, 1, 0, 3},
                      FrameCase{"Nv12Tiny", MFX_FOURCC_NV12, 1, 1, 32, 32, 32, 1536, 0, 1024, 1025, -1}),
    [](const ::testing::TestParamInfo<FrameCase>& param) { return param.param.name; });

// The two counts differ, 3 against 5, so the result shows which one was used.
TEST_F(SysMemAllocator, CountsComeFromNumFrameMin) {
    mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, 64, 64, 3);
    request.NumFrameSuggested = 5;
    mfxFrameAllocResponse response{};
    ASSERT_EQ(table.Alloc(table.pthis, &request, &response), MFX_ERR_NONE);
    ASSERT_EQ(response.NumFrameActual, 3);
    EXPECT_NE(response.mids[0], response.mids[1]);
    EXPECT_NE(response.mids[1], response.mids[2]);
    EXPECT_EQ(table.Free(table.pthis, &response), MFX_ERR_NONE);
}

// The runtime's requests for its internal frames use 0x1000 and 0x2000 in
// the SDK's meaning (encoder target, FROM_ENC): served as any other
// system-memory request, the request left as it came.
TEST_F(SysMemAllocator, InternalRequestsWithTheSdkHighBitsAreServed) {
    // Tries neither bit, each alone and both together; the trace names the failing combination.
    for (mfxU16 high : {mfxU16{0}, mfxU16{MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET}, mfxU16{MFX_MEMTYPE_FROM_ENC},
                        mfxU16{MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET | MFX_MEMTYPE_FROM_ENC}}) {
        SCOPED_TRACE(high);
        mfxFrameAllocRequest request = Request(MFX_FOURCC_NV12, 64, 48, 2);
        request.Type = static_cast<mfxU16>(MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_INTERNAL_FRAME |
                                           MFX_MEMTYPE_FROM_ENCODE | high);
        const mfxU16 type = request.Type;
        mfxFrameAllocResponse response{};
        ASSERT_EQ(table.Alloc(table.pthis, &request, &response), MFX_ERR_NONE);
        EXPECT_EQ(request.Type, type);
        ASSERT_EQ(response.NumFrameActual, 2);
        mfxFrameData data{};
        ASSERT_EQ(table.Lock(table.pthis, response.mids[1], &data), MFX_ERR_NONE);
        EXPECT_EQ(data.Pitch, 64);
        // The height of 48 is aligned to 64, so chroma starts at 64 * 64 = 4096 and not at 64 * 48
        // = 3072.
        EXPECT_EQ(data.UV - data.Y, 64 * 64);
        EXPECT_EQ(table.Unlock(table.pthis, response.mids[1], &data), MFX_ERR_NONE);
        EXPECT_EQ(table.Free(table.pthis, &response), MFX_ERR_NONE);
    }
}

TEST_F(SysMemAllocator, EmptyPoolAndZeroResponseFree) {
    mfxFrameAllocRequest request = Request(MFX_FOURCC_RGB4, 64, 64, 0);
    // The count starts as 0xABAB, so the 0 read below must have been written by Alloc.
    mfxFrameAllocResponse response = Untouched();
    ASSERT_EQ(table.Alloc(table.pthis, &request, &response), MFX_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 0);
    // A pool of no frames still gets an id array, and its response goes through Free like any
    // other.
    EXPECT_NE(response.mids, nullptr);
    EXPECT_EQ(table.Free(table.pthis, &response), MFX_ERR_NONE);

    // A response that no Alloc ever filled, with a null id array and a count of 0, is accepted
    // too.
    mfxFrameAllocResponse zero{};
    EXPECT_EQ(table.Free(table.pthis, &zero), MFX_ERR_NONE);
}

struct RefusedCase {
    const char* name;
    mfxU32 fourCC;
    mfxU16 type;
    mfxU16 width, height;
    mfxStatus status;
};

// gtest prints a case by its name.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class SysMemRefused : public SysMemAllocator, public ::testing::WithParamInterface<RefusedCase> {};

// Checks the exact status along with the response, since the cases separate requests that are not
// served from those whose size cannot be made.
TEST_P(SysMemRefused, LeavesTheResponseUntouched) {
    const RefusedCase& c = GetParam();
    mfxFrameAllocRequest request = Request(c.fourCC, c.width, c.height, 2);
    request.Type = c.type;
    mfxFrameAllocResponse response = Untouched();
    EXPECT_EQ(table.Alloc(table.pthis, &request, &response), c.status);
    ExpectUntouched(response);
}

constexpr mfxU16 kSystem = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_VPPIN;

// InternalEncoderTarget carries the same high bit as the served internal requests but lacks the
// system-memory bit, and that decides it. In the wrapping cases 65530 + 31 is 65561, which leaves
// 25 in 16 bits and rounds down to 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, SysMemRefused,
    ::testing::Values(
        RefusedCase{"Yuy2", MFX_FOURCC_YUY2, kSystem, 64, 64, MFX_ERR_UNSUPPORTED},
        RefusedCase{"VideoMemory", MFX_FOURCC_NV12,
                    MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_VPPOUT, 64, 64,
                    MFX_ERR_UNSUPPORTED},
        // What it does not serve is refused as unsupported, so that the
        // runtime makes the frames itself; never as an allocation failure.
        RefusedCase{"P010", MFX_FOURCC_P010, kSystem, 64, 64, MFX_ERR_UNSUPPORTED},
        RefusedCase{"InternalEncoderTarget", MFX_FOURCC_NV12,
                    MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | MFX_MEMTYPE_FROM_ENCODE |
                        MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET,
                    64, 64, MFX_ERR_UNSUPPORTED},
        RefusedCase{"NoMemoryKind", MFX_FOURCC_NV12, MFX_MEMTYPE_INTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE, 64, 64,
                    MFX_ERR_UNSUPPORTED},
        // Rounded up in 16 bits these widths and heights wrap to 0: no
        // frame of 0 bytes that the copy would then overrun.
        RefusedCase{"WidthWrapsToZero", MFX_FOURCC_RGB4, kSystem, 65530, 64, MFX_ERR_MEMORY_ALLOC},
        RefusedCase{"HeightWrapsToZero", MFX_FOURCC_NV12, kSystem, 64, 65530, MFX_ERR_MEMORY_ALLOC}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// 65504 is the largest multiple of 32 that fits in 16 bits; 65505 + 31 is 65536, which wraps to 0.
// Both large byte counts pass 4294967295, so 32-bit arithmetic would give wrong sizes. A format
// without a size rule, such as YUY2, yields 0.
TEST(SysMemFrameBytes, LargestFramesDoNotWrap) {
    EXPECT_EQ(AlignSysMemDimension(65504), 65504);
    EXPECT_EQ(AlignSysMemDimension(65505), 0);
    EXPECT_EQ(SysMemFrameBytes(MFX_FOURCC_RGB4, 65504, 65504), 17163096064ull);
    EXPECT_EQ(SysMemFrameBytes(MFX_FOURCC_NV12, 65504, 65504), 6436161024ull);
    EXPECT_EQ(SysMemFrameBytes(MFX_FOURCC_YUY2, 64, 64), 0u);
}

TEST_F(SysMemAllocator, FrameLargerThanTheAddressSpaceIsRefused) {
    // A 64-bit size_t can hold the 17163096064 bytes, so there the outcome would depend on the
    // memory available.
    if (sizeof(size_t) > 4) GTEST_SKIP() << "only a 32-bit process cannot describe this size";
    // These dimensions are already aligned and do not wrap, so the refusal has to come from the
    // byte count.
    mfxFrameAllocRequest request = Request(MFX_FOURCC_RGB4, 65504, 65504);
    mfxFrameAllocResponse response = Untouched();
    EXPECT_EQ(table.Alloc(table.pthis, &request, &response), MFX_ERR_MEMORY_ALLOC);
    ExpectUntouched(response);
}

// System-memory frames have no native handle to give out, and Unlock must succeed with neither an
// id nor frame data to clear.
TEST_F(SysMemAllocator, NoNativeHandleAndUnlockWithoutData) {
    mfxHDL handle = nullptr;
    EXPECT_EQ(table.GetHDL(table.pthis, nullptr, &handle), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(table.Unlock(table.pthis, nullptr, nullptr), MFX_ERR_NONE);
}

}  // namespace
