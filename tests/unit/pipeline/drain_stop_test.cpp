#include <algorithm>

#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"
#include "plugin/status_names.h"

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
    size_t deliveredAtStop;   // frames that had finished, collected after the failure
    size_t deliveredInTotal;  // by Encode and the stop
};
void PrintTo(const StopFailure& c, std::ostream* os) { *os << c.name; }

class StopFailures : public PipelineTest, public ::testing::WithParamInterface<StopFailure> {};

// A stage that fails in the drain ends the session: what had finished is
// still delivered, nothing after a lost frame is (it would not decode), the
// stop reports the loss, and the next stop finds no session.
TEST_P(StopFailures, FailDeliversWhatFinishedAndEndsTheSession) {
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
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    EXPECT_EQ(0, fake_mfx::GetState().pendingBitstreams);
    EXPECT_EQ(c.deliveredAtStop, FetchAll().size());
    EXPECT_EQ(c.deliveredInTotal, early + c.deliveredAtStop);

    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, StopFailures,
    ::testing::Values(
        StopFailure{"VppInPhase1", 1, 1, 0, Fn::VppRunFrameAsync, MFX_ERR_DEVICE_FAILED, 0, 2},
        StopFailure{"VppWaitInPhase1", 1, 1, 0, Fn::SyncOperation, MFX_ERR_ABORTED, 0, 2},
        StopFailure{"EncodeInPhase1", 1, 1, 0, Fn::EncodeFrameAsync, MFX_ERR_DEVICE_FAILED, 0, 2},
        // Frame 1 had finished; frames 2 and 3 were inside ENCODE.
        StopFailure{"EncodeInPhase2", 4, 0, 2, Fn::EncodeFrameAsync, MFX_ERR_DEVICE_FAILED, 1, 1},
        // Frame 1 failed; frames 2 and 3 refer to it.
        StopFailure{"WaitInPhase3", 4, 0, 0, Fn::SyncOperation, MFX_ERR_ABORTED, 0, 0}),
    [](const ::testing::TestParamInfo<StopFailure>& p) { return std::string(p.param.name); });

// Tasks of a session whose drain failed cannot be waited for once the
// session is closed; they must not reach the next session's drain.
TEST_F(PipelineTest, TasksOfAFailedDrainEndWithTheirSession) {
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    auto& script = fake_mfx::GetScript();
    script.Push(Fn::SyncOperation, MFX_ERR_ABORTED);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_ABORTED", Stat(1));
    EXPECT_TRUE(FetchAll().empty()) << "frames 2 and 3 refer to the lost frame 1";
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

// A frame of 2500 bytes, none of whose bytes can be read as a start code.
fake_mfx::OutputFrame LargeFrame(int n) {
    fake_mfx::OutputFrame frame;
    frame.bytes = {0x00, 0x00, 0x00, 0x01, static_cast<uint8_t>(n == 0 ? 0x65 : 0x41)};
    for (int i = 0; frame.bytes.size() < 2500; ++i) frame.bytes.push_back(static_cast<uint8_t>(0x80 | ((n + i) & 0x7F)));
    return frame;
}

struct LargeFrameCase {
    int asyncDepth;
    int frames;
};
void PrintTo(const LargeFrameCase& c, std::ostream* os) { *os << "depth " << c.asyncDepth << ", " << c.frames; }

class FramesLargerThanTheBuffer : public PipelineTest, public ::testing::WithParamInterface<LargeFrameCase> {};

// A runtime whose buffer size is below one frame: the frames the encoder
// still holds at the stop come out of the final flush, which grows the
// bitstream as Encode does. Every frame arrives whole, in order; a
// recording of one frame included.
TEST_P(FramesLargerThanTheBuffer, EveryFrameArrivesAtTheStop) {
    const LargeFrameCase& c = GetParam();
    auto& script = fake_mfx::GetScript();
    script.bufferSizeInKB = 1;                   // 1000 bytes
    script.encodeDelay = c.asyncDepth;           // frames in flight inside ENCODE
    for (int i = 0; i < c.frames; ++i) script.outputs.push_back(LargeFrame(i));
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    std::vector<DeliveredFrame> frames;
    for (int i = 1; i <= c.frames; ++i) {
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond)) << i;
        const auto now = FetchAll();
        frames.insert(frames.end(), now.begin(), now.end());
    }
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_NONE", Stat(1));
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    const auto drained = FetchAll();
    frames.insert(frames.end(), drained.begin(), drained.end());

    ASSERT_EQ(static_cast<size_t>(c.frames), frames.size());
    for (int i = 0; i < c.frames; ++i) {
        EXPECT_EQ(static_cast<uint64_t>(i + 1) * kSecond, frames[i].timestamp);
        const std::vector<uint8_t>& bytes = script.outputs[static_cast<size_t>(i)].bytes;
        ASSERT_EQ(4u + bytes.size() - 4, frames[i].payload.size()) << i;
        EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), frames[i].payload.begin() + 4)) << i;
    }
    // The buffer doubled until a frame fitted: in the flush itself when no
    // frame came out before the stop.
    std::vector<mfxU32> flushSizes;
    for (const auto* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync))
        if (call->surfaceIn == nullptr) flushSizes.push_back(call->bitstreamMaxLength);
    if (c.frames == 1) {
        EXPECT_EQ((std::vector<mfxU32>{1000, 2000, 4000, 4000}), flushSizes);
    }
    ASSERT_FALSE(flushSizes.empty());
    EXPECT_EQ(4000u, flushSizes.back());
}

INSTANTIATE_TEST_SUITE_P(Depths, FramesLargerThanTheBuffer,
                         ::testing::Values(LargeFrameCase{1, 1}, LargeFrameCase{2, 1}, LargeFrameCase{4, 1},
                                           LargeFrameCase{1, 5}, LargeFrameCase{2, 5}, LargeFrameCase{4, 5}),
                         [](const ::testing::TestParamInfo<LargeFrameCase>& p) {
                             return "Depth" + std::to_string(p.param.asyncDepth) + "Frames" +
                                    std::to_string(p.param.frames);
                         });

// The flush grows within the same cap as Encode: past it the stop fails with
// the encoder's answer and keeps the session for the next stop.
TEST_F(PipelineTest, FlushThatNeverFitsStopsAtTheCap) {
    auto& script = fake_mfx::GetScript();
    script.bufferSizeInKB = 34000;
    script.encodeDelay = 1;
    Settings settings;
    settings.targetBitrate = 100000;  // multiplier 2: 68,000,000 bytes
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));  // held inside ENCODE
    const size_t before = fake_mfx::CountOf(Fn::EncodeFrameAsync);
    script.Repeat(Fn::EncodeFrameAsync, MFX_ERR_NOT_ENOUGH_BUFFER, 64);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_ERR_NOT_ENOUGH_BUFFER", Stat(1));
    const auto calls = fake_mfx::CallsOf(Fn::EncodeFrameAsync);
    std::vector<mfxU32> sizes;
    for (size_t i = before; i < calls.size(); ++i) sizes.push_back(calls[i]->bitstreamMaxLength);
    EXPECT_EQ((std::vector<mfxU32>{68000000, 136000000}), sizes);
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    script.replies.clear();
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ((std::vector<uint64_t>{kSecond}), Timestamps(FetchAll()));
}

// The sync points the stop waited for, with the wait each was given.
std::vector<std::pair<mfxSyncPoint, mfxU32>> WaitsSince(size_t first) {
    std::vector<std::pair<mfxSyncPoint, mfxU32>> waits;
    const auto& calls = fake_mfx::Calls();
    for (size_t i = first; i < calls.size(); ++i)
        if (calls[i].fn == Fn::SyncOperation) waits.emplace_back(calls[i].syncp, calls[i].wait);
    return waits;
}

struct HungCase {
    int asyncDepth;
    // The answer of the stop's wait for the frame whose wait ran out in Encode.
    mfxStatus later;
};
void PrintTo(const HungCase& c, std::ostream* os) { *os << "depth " << c.asyncDepth << ", later " << c.later; }

class HungFrames : public PipelineTest, public ::testing::WithParamInterface<HungCase> {
protected:
    FakeRetryClock clock_;
};

// A frame whose wait ran out in Encode stays the oldest: the calls after it
// take nothing and fail at once, and the stop waits for it first, within
// its own budget. Finished by then, it is delivered in its place and every
// frame after it; still running or failed, it is given up, and so is every
// frame that refers to it.
TEST_P(HungFrames, TheStopWaitsOnceMoreAndDeliversInOrder) {
    const HungCase& c = GetParam();
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    auto& script = fake_mfx::GetScript();
    // The first collected frame (frame 1) is the one whose wait runs out.
    const int first = c.asyncDepth;
    if (c.asyncDepth == 1) script.Push(Fn::SyncOperation, MFX_ERR_NONE);  // the VPP step's wait
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    for (int i = 1; i <= first; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond)) << i;
    const mfxSyncPoint hung = fake_mfx::CallsOf(Fn::SyncOperation).back()->syncp;
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 10 * kSecond));
    EXPECT_EQ("MFX_WRN_IN_EXECUTION", Stat(1));
    EXPECT_TRUE(FetchAll().empty());
    EXPECT_EQ(std::vector<uint32_t>{60000}, clock_.Sleeps());

    const size_t before = fake_mfx::Calls().size();
    clock_.ClearSleeps();
    script.Push(Fn::SyncOperation, c.later);
    if (c.later == MFX_WRN_IN_EXECUTION) script.Push(Fn::SyncOperation, c.later);  // asked again at the end
    EXPECT_EQ(c.later == MFX_ERR_NONE ? S_OK : E_FAIL, StopEncoding(0));
    EXPECT_EQ(c.later == MFX_ERR_NONE ? std::string("MFX_ERR_NONE") : GetStatusName(c.later), Stat(1));
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    const auto waits = WaitsSince(before);
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(hung, waits.front().first) << "the frame whose wait ran out is waited for first";
    EXPECT_EQ(60000u, waits.front().second);
    EXPECT_EQ(c.later == MFX_WRN_IN_EXECUTION ? std::vector<uint32_t>{60000} : std::vector<uint32_t>{},
              clock_.Sleeps());

    std::vector<uint64_t> expected;
    if (c.later == MFX_ERR_NONE)
        for (int i = 1; i <= first; ++i) expected.push_back(static_cast<uint64_t>(i) * kSecond);
    EXPECT_EQ(expected, Timestamps(FetchAll()));
}

INSTANTIATE_TEST_SUITE_P(Answers, HungFrames,
                         ::testing::Values(HungCase{1, MFX_ERR_NONE}, HungCase{4, MFX_ERR_NONE},
                                           HungCase{4, MFX_WRN_IN_EXECUTION}, HungCase{4, MFX_ERR_ABORTED}),
                         [](const ::testing::TestParamInfo<HungCase>& p) {
                             return "Depth" + std::to_string(p.param.asyncDepth) + "Later" +
                                    std::to_string(p.param.later < 0 ? -p.param.later : p.param.later) +
                                    (p.param.later < 0 ? "Error" : "");
                         });

// Late frames share one budget at the stop: frame 1 finishes after 20 s of
// it, so frame 2 is given the 40 s left, and once they are spent the others
// are only asked whether they finished. In all, the stop waits one budget.
TEST_F(PipelineTest, LateFramesShareOneBudgetAtTheStop) {
    FakeRetryClock clock;
    ASSERT_EQ(S_OK, Start());  // async depth 4
    auto& script = fake_mfx::GetScript();
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    const size_t before = fake_mfx::Calls().size();
    clock.ClearSleeps();
    script.Push(Fn::SyncOperation, MFX_ERR_NONE);
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    int waits = 0;
    script.onEnter = [&](Fn fn) {
        if (fn == Fn::SyncOperation && ++waits == 1) clock.Advance(20000);
    };
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    script.onEnter = nullptr;
    EXPECT_EQ("MFX_WRN_IN_EXECUTION", Stat(1));
    std::vector<mfxU32> given;
    for (const auto& w : WaitsSince(before)) given.push_back(w.second);
    // Frame 1, frame 2, frame 2 asked again, frames 3 and 4.
    EXPECT_EQ((std::vector<mfxU32>{60000, 40000, 0, 0, 0}), given);
    EXPECT_EQ(std::vector<uint32_t>{40000}, clock.Sleeps());
    // Frames 3 and 4 refer to the frame given up.
    EXPECT_EQ((std::vector<uint64_t>{1 * kSecond}), Timestamps(FetchAll()));
}

}  // namespace
