// A GPU that falls behind: it runs a task only once the plug-in waits for it
// (or for a later one), so the surfaces of queued tasks stay locked and a
// pool can run dry while frames are still queued. The plug-in must complete
// its oldest task to free surfaces rather than fail the frame, and keep the
// frames in order. The retry clock is the test's own: every sleep counts.
#include <tuple>

#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

constexpr uint64_t kSecond = 1000000;

std::vector<uint64_t> SecondsUpTo(int n) {
    std::vector<uint64_t> out;
    for (int i = 1; i <= n; ++i) out.push_back(static_cast<uint64_t>(i) * kSecond);
    return out;
}

// Which pool the lagging GPU drains.
struct DryPool {
    const char* name;
    bool vppInputs;  // VPP keeps its inputs until waited for
    bool encInputs;  // ENCODE keeps its inputs until waited for
    fake_mfx::SurfaceCount vppIn;
    fake_mfx::SurfaceCount encode;
    fake_mfx::SurfaceCount vppOut;
    int inFlight;  // tasks queued once the pool is dry
};
void PrintTo(const DryPool& c, std::ostream* os) { *os << c.name; }

class LateGpu : public PipelineTest, public ::testing::WithParamInterface<std::tuple<DryPool, int>> {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Settings settings;
        settings.asyncDepth = Depth();
        WriteSettings(settings);
        const DryPool& c = Pool();
        auto& script = fake_mfx::GetScript();
        script.vppLocksUntilSync = c.vppInputs;
        script.encodeLocksUntilSync = c.encInputs;
        script.vppInSurfaces = c.vppIn;
        script.encodeSurfaces = c.encode;
        script.vppOutSurfaces = c.vppOut;
    }
    const DryPool& Pool() const { return std::get<0>(GetParam()); }
    int Depth() const { return std::get<1>(GetParam()); }
    FakeRetryClock clock_;
};

std::string PoolAtDepth(const ::testing::TestParamInfo<std::tuple<DryPool, int>>& p) {
    return std::string(std::get<0>(p.param).name) + "Depth" + std::to_string(std::get<1>(p.param));
}

// Every frame is taken, none waits on the clock, and the frames come out
// during the recording, oldest first: each one the dry pool asked for.
TEST_P(LateGpu, CompletesTheOldestTaskInsteadOfFailing) {
    constexpr int kFrames = 9;
    ASSERT_EQ(S_OK, Start());
    std::vector<uint64_t> all;
    for (int i = 1; i <= kFrames; ++i) {
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond)) << "frame " << i << ": " << Stat(1);
        const auto early = Timestamps(FetchAll());
        all.insert(all.end(), early.begin(), early.end());
        // Once the pool is dry, each frame frees its surface by completing the
        // oldest; at most the queue's own depth stays in flight.
        const int queued = i - static_cast<int>(all.size());
        EXPECT_LE(queued, std::min(Pool().inFlight, Depth() - 1)) << "after frame " << i;
    }
    EXPECT_TRUE(clock_.Sleeps().empty()) << "a task was there to complete; no retry needed";
    EXPECT_EQ(static_cast<size_t>(kFrames), fake_mfx::CountOf(Fn::VppRunFrameAsync));
    ASSERT_EQ(S_OK, StopEncoding(0));
    const auto drained = Timestamps(FetchAll());
    all.insert(all.end(), drained.begin(), drained.end());
    EXPECT_EQ(SecondsUpTo(kFrames), all);
    // Every wait was for an ENCODE sync point the fake handed out, in order.
    std::vector<mfxSyncPoint> waited;
    for (const auto* call : fake_mfx::CallsOf(Fn::SyncOperation)) waited.push_back(call->syncp);
    std::vector<mfxSyncPoint> written;
    for (const auto* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync))
        if (call->result == MFX_ERR_NONE) written.push_back(call->syncp);
    EXPECT_EQ(written, waited);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, LateGpu,
    ::testing::Combine(::testing::Values(DryPool{"VppInput", true, false, {1, 1}, {3, 3}, {2, 2}, 1},
                                         DryPool{"EncoderInput", false, true, {4, 4}, {1, 1}, {0, 0}, 1},
                                         DryPool{"Both", true, true, {2, 2}, {1, 1}, {1, 1}, 2}),
                       ::testing::Values(2, 4)),
    PoolAtDepth);

class LateGpuFailures : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Settings settings;
        settings.asyncDepth = 4;
        WriteSettings(settings);
    }
    FakeRetryClock clock_;
};

// Surfaces that no task frees: the queued tasks are completed (their frames
// delivered, not lost), and then the retries run out as before.
TEST_F(LateGpuFailures, PoolHeldByNoTaskFailsAfterTheRetries) {
    auto& script = fake_mfx::GetScript();
    script.vppKeepsInputLocked = true;
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1 * kSecond));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
    EXPECT_TRUE(FetchAll().empty());
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 3 * kSecond));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(std::vector<uint32_t>(25, 1), clock_.Sleeps());
    EXPECT_EQ(2u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
    EXPECT_EQ(SecondsUpTo(2), Timestamps(FetchAll()));
}

// The completion's wait fails: that frame is lost as any failed wait loses
// it, the call fails with the runtime's status, and the new frame is not
// submitted. The next frame starts a new group of pictures, and what refers
// to the lost frame is not delivered; the stop reports the loss.
TEST_F(LateGpuFailures, FailedCompletionEndsTheCall) {
    auto& script = fake_mfx::GetScript();
    script.vppLocksUntilSync = true;
    script.vppInSurfaces = {2, 2};
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1 * kSecond));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
    script.Push(Fn::SyncOperation, MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 3 * kSecond));
    EXPECT_EQ("MFX_ERR_DEVICE_FAILED", Stat(1));
    EXPECT_EQ(2u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
    EXPECT_TRUE(clock_.Sleeps().empty());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 4 * kSecond)) << Stat(1);
    const auto* submitted = fake_mfx::CallsOf(Fn::EncodeFrameAsync).back();
    ASSERT_TRUE(submitted->hasCtrl);
    EXPECT_EQ(MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_REF, submitted->ctrlFrameType);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_DEVICE_FAILED", Stat(1));
    const auto frames = FetchAll();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(4 * kSecond, frames[0].timestamp);
    EXPECT_TRUE(frames[0].keyFrame);
}

}  // namespace
