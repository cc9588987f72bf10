// An Alloc that runs out of memory part-way answers MFX_ERR_MEMORY_ALLOC,
// leaves the response alone and keeps no block of what it had made (counted
// here, so the Windows build checks it too; the leak checker also runs at
// exit natively).
#include <gtest/gtest.h>

#include <cstring>

#include "failing_new/failing_new.h"
#include "video_memory/frame_allocator.h"

namespace {

TEST(SysMemAllocOutOfMemory, EveryAllocationCanFail) {
    mfxFrameAllocator table{};
    GetSysMemAllocator(&table);
    mfxFrameAllocRequest request{};
    request.Info.FourCC = MFX_FOURCC_NV12;
    request.Info.Width = 64;
    request.Info.Height = 64;
    request.Type = MFX_MEMTYPE_SYSTEM_MEMORY;
    request.NumFrameMin = 4;

    const long before = failing_new::LiveNothrowBlocks();
    int n = 1;
    for (;; ++n) {
        mfxFrameAllocResponse response;
        std::memset(&response, 0xAB, sizeof(response));
        mfxStatus sts = MFX_ERR_UNKNOWN;
        if (!failing_new::FailsAt(n, [&] { sts = table.Alloc(table.pthis, &request, &response); })) {
            ASSERT_EQ(sts, MFX_ERR_NONE);
            EXPECT_EQ(response.NumFrameActual, 4);
            EXPECT_EQ(failing_new::LiveNothrowBlocks(), before + 5);
            EXPECT_EQ(table.Free(table.pthis, &response), MFX_ERR_NONE);
            EXPECT_EQ(failing_new::LiveNothrowBlocks(), before);
            break;
        }
        EXPECT_EQ(sts, MFX_ERR_MEMORY_ALLOC) << "allocation " << n;
        EXPECT_EQ(response.NumFrameActual, 0xABAB) << "allocation " << n;
        EXPECT_EQ(failing_new::LiveNothrowBlocks(), before) << "allocation " << n;
    }
    // The mids array and four frame records.
    EXPECT_EQ(n, 6);
}

}  // namespace
