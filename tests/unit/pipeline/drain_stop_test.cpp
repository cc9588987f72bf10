#include <algorithm>

#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

constexpr uint64_t kSecond = 1000000;

struct OrderCase {
    int asyncDepth;
    int vppDelay;
    int encodeDelay;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << "depth " << c.asyncDepth; }

class FrameOrder : public PipelineTest, public ::testing::WithParamInterface<OrderCase> {};

// Frames reach the output queue in submission order, across Encode and the
// three drain phases, each as soon as the async depth lets it out.
TEST_P(FrameOrder, FramesComeOutInSubmissionOrderAtTheRightCall) {
    const OrderCase& c = GetParam();
    auto& script = fake_mfx::GetScript();
    script.vppDelay = c.vppDelay;
    script.encodeDelay = c.encodeDelay;
    script.vppInSurfaces = {8, 8};
    script.encodeSurfaces = {8, 8};
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());

    const int queued = c.asyncDepth >= 2 ? c.asyncDepth - 1 : 0;
    const int held = c.vppDelay + c.encodeDelay + queued;
    std::vector<uint64_t> delivered;
    for (int i = 1; i <= 6; ++i) {
        // A VPP that still collects input answers MORE_DATA, which Encode reports.
        const HRESULT expected = i <= c.vppDelay ? E_FAIL : S_OK;
        ASSERT_EQ(expected, EncodeRgb4(16, 16, i * kSecond)) << i;
        const auto now = Timestamps(FetchAll());
        delivered.insert(delivered.end(), now.begin(), now.end());
        EXPECT_EQ(static_cast<size_t>(std::max(0, i - held)), delivered.size()) << "after frame " << i;
    }
    const size_t syncsBeforeStop = fake_mfx::CountOf(Fn::SyncOperation);
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    const auto drained = Timestamps(FetchAll());
    delivered.insert(delivered.end(), drained.begin(), drained.end());
    EXPECT_EQ((std::vector<uint64_t>{1 * kSecond, 2 * kSecond, 3 * kSecond, 4 * kSecond, 5 * kSecond, 6 * kSecond}),
              delivered);
    EXPECT_EQ(static_cast<size_t>(std::min(6, held)), drained.size());
    // At depth 1 every VPP step is waited for as well.
    const size_t vppWaits = c.asyncDepth == 1 ? static_cast<size_t>(c.vppDelay) : 0;
    EXPECT_EQ(drained.size() + vppWaits, fake_mfx::CountOf(Fn::SyncOperation) - syncsBeforeStop);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndDelays, FrameOrder,
                         ::testing::Values(OrderCase{1, 0, 0}, OrderCase{1, 0, 2}, OrderCase{1, 1, 1},
                                           OrderCase{4, 0, 0}, OrderCase{4, 0, 2}, OrderCase{4, 1, 1},
                                           OrderCase{0, 0, 1}),
                         [](const ::testing::TestParamInfo<OrderCase>& p) {
                             return "Depth" + std::to_string(p.param.asyncDepth) + "Vpp" +
                                    std::to_string(p.param.vppDelay) + "Encode" + std::to_string(p.param.encodeDelay);
                         });

TEST_F(PipelineTest, StopWithQueuedTasksEndsPhasesOneAndTwoAtOnce) {
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    const size_t before = fake_mfx::Calls().size();
    ASSERT_EQ(S_OK, StopEncoding(0));
    const std::vector<Fn> all = fake_mfx::Sequence();
    const std::vector<Fn> stop(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ((std::vector<Fn>{Fn::VppRunFrameAsync, Fn::EncodeFrameAsync, Fn::SyncOperation, Fn::SyncOperation,
                               Fn::SyncOperation, Fn::EncodeClose, Fn::VppClose, Fn::EncodeClose, Fn::VppClose,
                               Fn::Close}),
              stop);
    EXPECT_EQ((std::vector<uint64_t>{kSecond, 2 * kSecond, 3 * kSecond}), Timestamps(FetchAll()));
}

TEST_F(PipelineTest, FramesOfAStopOutliveTheNextStart) {
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ((std::vector<uint64_t>{kSecond}), Timestamps(FetchAll()));
}

TEST_F(PipelineTest, StopWithoutSessionFailsAndChangesNothing) {
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, StopEncoding(0));
    const uint32_t headerSize = GetHeaderSize(0);
    const std::string description = Stat(0);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    // The last session's header and description stay readable.
    EXPECT_NE(0u, headerSize);
    EXPECT_EQ(headerSize, GetHeaderSize(0));
    EXPECT_EQ(description, Stat(0));
    EXPECT_EQ("Intel QuickSync H.264 software emulation, async depth 4", description);
}

struct StopFailure {
    const char* name;
    int asyncDepth;
    int vppDelay;
    int encodeDelay;
    Fn fn;
    mfxStatus status;
    size_t deliveredBeforeRetry;  // frames packaged before the failure
    size_t deliveredInTotal;      // after a second, good stop
};
void PrintTo(const StopFailure& c, std::ostream* os) { *os << c.name; }

class StopFailures : public PipelineTest, public ::testing::WithParamInterface<StopFailure> {};

// A failing stop keeps the session open; the next stop collects what is left.
TEST_P(StopFailures, FailLeavesTheSessionForTheNextStop) {
    const StopFailure& c = GetParam();
    auto& script = fake_mfx::GetScript();
    script.vppDelay = c.vppDelay;
    script.encodeDelay = c.encodeDelay;
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= 3; ++i) EncodeRgb4(16, 16, i * kSecond);
    const size_t early = FetchAll().size();

    script.Push(c.fn, c.status);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    EXPECT_TRUE(fake_mfx::GetState().encodeInitialized);
    EXPECT_EQ(c.deliveredBeforeRetry, FetchAll().size());

    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    EXPECT_EQ(c.deliveredInTotal, early + c.deliveredBeforeRetry + FetchAll().size());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, StopFailures,
    ::testing::Values(
        StopFailure{"VppInPhase1", 1, 1, 0, Fn::VppRunFrameAsync, MFX_ERR_DEVICE_FAILED, 0, 3},
        StopFailure{"VppWaitInPhase1", 1, 1, 0, Fn::SyncOperation, MFX_ERR_ABORTED, 0, 2},
        StopFailure{"EncodeInPhase1", 1, 1, 0, Fn::EncodeFrameAsync, MFX_ERR_DEVICE_FAILED, 0, 2},
        StopFailure{"EncodeInPhase2", 4, 0, 2, Fn::EncodeFrameAsync, MFX_ERR_DEVICE_FAILED, 0, 3},
        StopFailure{"NotEnoughBufferInPhase2", 4, 0, 2, Fn::EncodeFrameAsync, MFX_ERR_NOT_ENOUGH_BUFFER, 0, 3},
        StopFailure{"WaitInPhase3", 4, 0, 0, Fn::SyncOperation, MFX_ERR_ABORTED, 0, 2}),
    [](const ::testing::TestParamInfo<StopFailure>& p) { return std::string(p.param.name); });

// Tasks of a session whose drain failed twice cannot be waited for once the
// session is closed; they must not reach the next session's drain.
TEST_F(PipelineTest, TasksOfAFailedDrainEndWithTheirSession) {
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    auto& script = fake_mfx::GetScript();
    script.Push(Fn::SyncOperation, MFX_ERR_ABORTED);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    script.Push(Fn::SyncOperation, MFX_ERR_ABORTED);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 10 * kSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ((std::vector<uint64_t>{10 * kSecond}), Timestamps(FetchAll()));
}

TEST_F(PipelineTest, NotEnoughBufferInPhaseOneDoublesAndGoesOn) {
    auto& script = fake_mfx::GetScript();
    script.vppDelay = 1;
    script.bufferSizeInKB = 1;
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, kSecond));  // VPP keeps it: MORE_DATA
    script.Push(Fn::EncodeFrameAsync, MFX_ERR_NOT_ENOUGH_BUFFER);
    ASSERT_EQ(S_OK, StopEncoding(0));
    const auto calls = fake_mfx::CallsOf(Fn::EncodeFrameAsync);
    ASSERT_EQ(3u, calls.size());  // refused, the frame, the drain's end
    EXPECT_EQ(1000u, calls[0]->bitstreamMaxLength);
    EXPECT_EQ(2000u, calls[1]->bitstreamMaxLength);
    EXPECT_EQ(2000u, calls[2]->bitstreamMaxLength);
    EXPECT_EQ((std::vector<uint64_t>{kSecond}), Timestamps(FetchAll()));
}

}  // namespace
