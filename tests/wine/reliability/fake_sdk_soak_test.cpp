// Twenty recordings in one plug-in life on the Windows build, against the
// scripted fake SDK: async depths and pixel formats alternate, every frame
// of every recording comes back once and in order, the module holds no
// block of its own once a recording is stopped and its frames released (the
// leak signal here, where no leak checker runs), and the process's private
// memory stays within a generous bound from the fifth recording on.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <vector>

#include "failing_new/failing_new.h"  // counts the module's blocks; never fails here
#include "fake_mfx/fake_mfx.h"
#include "plugin_host.h"
#include "zav/zav.h"

namespace reliability {
namespace {

constexpr int kRecordings = 20;
constexpr int kFrames = 90;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
    return counters.PagefileUsage;
}

TEST(FakeSdkSoak, TwentyRecordingsLoseNothingAndHoldMemoryFlat) {
    const long blocksBefore = failing_new::LiveNothrowBlocks();
    PluginHost host;
    host.WriteSettings(4);
    ASSERT_EQ(S_OK, Init(host.ConfigPath().c_str()));
    size_t afterFifth = 0, last = 0;
    long blocksAfterFirst = 0;
    for (int r = 1; r <= kRecordings; ++r) {
        SCOPED_TRACE(r);
        // The fake keeps a record of every call; a fresh one per recording
        // keeps that record out of the memory figures.
        fake_mfx::Reset();
        fake_mfx::GetScript().encodeDelay = r % 3;
        // Nor do copies of the pixels VPP read, which this soak never looks at.
        fake_mfx::GetScript().recordVppPixels = false;
        const int depth = r % 2 == 1 ? 4 : 1;
        const uint32_t format = (r / 2) % 2 == 1 ? ZAV_FOURCC_RGB3 : ZAV_FOURCC_RGB4;
        host.WriteSettings(depth);
        ASSERT_EQ(S_OK, host.Start(kWidth, kHeight));
        ASSERT_GT(GetHeaderSize(0), 11u);
        std::vector<HostFrame> frames;
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_EQ(S_OK, host.EncodeFrame(format, kWidth, kHeight, static_cast<uint64_t>(n) * 33333));
            host.FetchAll(&frames);
        }
        ASSERT_EQ(S_OK, StopEncoding(0));
        host.FetchAll(&frames);
        ASSERT_EQ(static_cast<size_t>(kFrames), frames.size());
        for (int n = 0; n < kFrames; ++n) {
            EXPECT_EQ(n, frames[n].index);
            EXPECT_EQ(n == 0, frames[n].keyFrame);
            EXPECT_EQ(static_cast<uint64_t>(n) * 33333 * 9 / 100 * 100 / 9, frames[n].timestamp);
        }
        EXPECT_EQ(0, fake_mfx::GetState().openSessions);
        // The encoder and its queues' storage live until Uninit; past the
        // first recording nothing more may stay behind a stop.
        if (r == 1) blocksAfterFirst = failing_new::LiveNothrowBlocks();
        EXPECT_EQ(blocksAfterFirst, failing_new::LiveNothrowBlocks()) << "the module kept blocks after the stop";
        if (r == 5) afterFifth = PrivateBytes();
        last = PrivateBytes();
    }
    EXPECT_EQ(S_OK, Uninit());
    EXPECT_EQ(blocksBefore, failing_new::LiveNothrowBlocks()) << "the module kept blocks after Uninit";
    std::printf("[ soak ] private bytes after recording 5: %zu, after %d: %zu\n", afterFifth, kRecordings, last);
    ASSERT_GT(afterFifth, 0u);
    // Wine's heap and caches move this figure by some hundred kilobytes with
    // the length of the test folder's path, which is not a leak; the bound
    // only catches gross growth, the block count above the leaks.
    EXPECT_LT(last, afterFifth + 2 * 1024 * 1024) << "memory grew across recordings";
}

}  // namespace
}  // namespace reliability
