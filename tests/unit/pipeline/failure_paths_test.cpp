// Failure paths that must neither hang the host's thread nor free memory the
// runtime still writes: retry loops that end after their budget, waits that
// run out, a drain whose surfaces are all held, a close the runtime refuses.
// The retry clock is the test's own, so a budget of a minute passes at once
// and every sleep is counted.
#include <tuple>

#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"
#include "plugin/status_names.h"

using fake_mfx::Fn;

namespace {

constexpr uint64_t kSecond = 1000000;

class FailurePaths : public PipelineTest {
protected:
    void UseDepth(int depth) {
        Settings settings;
        settings.asyncDepth = depth;
        WriteSettings(settings);
    }
    static std::vector<uint64_t> Seconds(std::initializer_list<uint64_t> seconds) {
        std::vector<uint64_t> out;
        for (uint64_t s : seconds) out.push_back(s * kSecond);
        return out;
    }
    FakeRetryClock clock_;
};

// A case of a table, run at each async depth.
template <typename Case>
class CaseAtEachDepth : public FailurePaths, public ::testing::WithParamInterface<std::tuple<Case, int>> {
protected:
    void SetUp() override {
        FailurePaths::SetUp();
        UseDepth(std::get<1>(this->GetParam()));
    }
    const Case& TheCase() const { return std::get<0>(this->GetParam()); }
};

// Test names: the case's own and its async depth.
template <typename Case>
std::string CaseAtDepth(const ::testing::TestParamInfo<std::tuple<Case, int>>& p) {
    return std::string(std::get<0>(p.param).name) + "Depth" + std::to_string(std::get<1>(p.param));
}
std::string AtDepth(const ::testing::TestParamInfo<int>& p) { return "Depth" + std::to_string(p.param); }

// A call that the runtime answers the same way for ever.
struct StuckCall {
    const char* name;
    bool inStop;       // in the drain rather than in Encode
    Fn fn;
    mfxStatus status;  // answered without a sync point
};
void PrintTo(const StuckCall& c, std::ostream* os) { *os << c.name; }

class RetryBudget : public CaseAtEachDepth<StuckCall> {};

// Each try of the stuck call takes 999 ms and each pause 1 ms, so the
// 60000 ms budget is past after the 61st try: 61 calls, 60 sleeps of 1 ms,
// and the call fails with the runtime's last answer.
TEST_P(RetryBudget, StuckCallFailsWithItsLastStatusOnceTheBudgetIsSpent) {
    const StuckCall& c = TheCase();
    auto& script = fake_mfx::GetScript();
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    fake_mfx::ClearCalls();
    clock_.ClearSleeps();
    script.onEnter = [&](Fn fn) {
        if (fn == c.fn) clock_.Advance(999);
    };
    script.Always(c.fn, c.status, false);

    if (c.inStop) {
        // The stage that stays busy ends the session; frame 1 had finished
        // and is delivered, so the stop has no loss to report.
        EXPECT_EQ(S_OK, StopEncoding(0));
        EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    } else {
        EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 2 * kSecond));
        EXPECT_EQ(GetStatusName(c.status), Stat(1));
        EXPECT_EQ(1, fake_mfx::GetState().openSessions) << "the session stays for the next call";
    }
    EXPECT_EQ(61u, fake_mfx::CountOf(c.fn));
    EXPECT_EQ(std::vector<uint32_t>(60, 1), clock_.Sleeps());

    script.always.clear();
    script.onEnter = nullptr;
    if (!c.inStop) {
        // One try, and it is taken: the stall is over.
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 3 * kSecond));
        ASSERT_EQ(S_OK, StopEncoding(0));
    }
    const auto delivered = Timestamps(FetchAll());
    EXPECT_EQ(c.inStop ? Seconds({1}) : Seconds({1, 3}), delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RetryBudget,
    ::testing::Combine(
        ::testing::Values(StuckCall{"VppStaysBusy", false, Fn::VppRunFrameAsync, MFX_WRN_DEVICE_BUSY},
                          StuckCall{"EncodeStaysBusy", false, Fn::EncodeFrameAsync, MFX_WRN_DEVICE_BUSY},
                          StuckCall{"EncodeWarnsWithoutSyncPoint", false, Fn::EncodeFrameAsync,
                                    MFX_WRN_VIDEO_PARAM_CHANGED},
                          StuckCall{"VppFlushStaysBusy", true, Fn::VppRunFrameAsync, MFX_WRN_DEVICE_BUSY},
                          StuckCall{"EncodeFlushStaysBusy", true, Fn::EncodeFrameAsync, MFX_WRN_DEVICE_BUSY}),
        ::testing::Values(1, 4)),
    CaseAtDepth<StuckCall>);

struct SurfaceSearch {
    const char* name;
    uint32_t sleepTakesMs;  // 0: exactly what it asks for
    size_t sleeps;
};
void PrintTo(const SurfaceSearch& c, std::ostream* os) { *os << c.name; }

class SurfaceSearchBudget : public CaseAtEachDepth<SurfaceSearch> {};

// 25 more tries, 1 ms apart, unless sleeps that oversleep spend the budget
// first.
TEST_P(SurfaceSearchBudget, EndsAfterTwentyFiveTriesOrTheBudget) {
    const SurfaceSearch& c = TheCase();
    fake_mfx::GetScript().vppKeepsInputLocked = true;
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
    clock_.ClearSleeps();
    clock_.SetSleepStep(c.sleepTakesMs);
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 3 * kSecond));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(std::vector<uint32_t>(c.sleeps, 1), clock_.Sleeps());
    EXPECT_EQ(2u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
}

INSTANTIATE_TEST_SUITE_P(Sleeps, SurfaceSearchBudget,
                         ::testing::Combine(::testing::Values(SurfaceSearch{"OneMillisecond", 0, 25},
                                                              SurfaceSearch{"TenSeconds", 10000, 6},
                                                              SurfaceSearch{"TheWholeBudget", 60000, 1}),
                                            ::testing::Values(1, 4)),
                         CaseAtDepth<SurfaceSearch>);

class HungWait : public FailurePaths, public ::testing::WithParamInterface<int> {};

// The first task's wait runs out while the frame is still in execution. The
// call whose frame was taken answers S_OK after that one wait; the next call
// asks the late frame without waiting, takes nothing and fails fast; once it
// finished, it is delivered in its place and the recording goes on.
TEST_P(HungWait, LateFrameStallsTheSessionUntilItFinishes) {
    const int depth = GetParam();
    UseDepth(depth);
    auto& script = fake_mfx::GetScript();
    ASSERT_EQ(S_OK, Start());
    // At depth 1 the VPP step is waited for first; at depth 4 the first
    // task is collected by the fourth frame.
    if (depth == 1) script.Push(Fn::SyncOperation, MFX_ERR_NONE);
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    for (int i = 1; i <= depth; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    EXPECT_EQ(std::vector<uint32_t>{60000}, clock_.Sleeps()) << "one wait of the whole budget";
    EXPECT_TRUE(FetchAll().empty());

    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    const size_t vppCalls = fake_mfx::CountOf(Fn::VppRunFrameAsync);
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 10 * kSecond));
    EXPECT_EQ("MFX_WRN_IN_EXECUTION", Stat(1));
    EXPECT_EQ(0u, fake_mfx::CallsOf(Fn::SyncOperation).back()->wait);
    EXPECT_EQ(vppCalls, fake_mfx::CountOf(Fn::VppRunFrameAsync)) << "a stalled session takes no frame";
    EXPECT_EQ(std::vector<uint32_t>{60000}, clock_.Sleeps());

    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 11 * kSecond)) << Stat(1);
    ASSERT_EQ(S_OK, StopEncoding(0));
    std::vector<uint64_t> expected;
    for (int i = 1; i <= depth; ++i) expected.push_back(i * kSecond);
    expected.push_back(11 * kSecond);
    EXPECT_EQ(expected, Timestamps(FetchAll()));

    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 20 * kSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(Seconds({20}), Timestamps(FetchAll()));
}

// A runtime hung for good: every wait of the drain runs out. The stop spends
// one budget on the first and asks the others without waiting, gives them
// up, reports the loss and ends the session; every buffer given up was alive
// at the close, and the next start goes on at once.
TEST_P(HungWait, DrainThatStaysInExecutionSpendsOneBudgetAndEndsTheSession) {
    const int depth = GetParam();
    UseDepth(depth);
    auto& script = fake_mfx::GetScript();
    script.encodeDelay = depth == 1 ? 1 : 0;  // at depth 1 the drain's frame comes from ENCODE's flush
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    const int deliveredBefore = static_cast<int>(FetchAll().size());
    script.Always(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    fake_mfx::ClearCalls();
    clock_.ClearSleeps();
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_WRN_IN_EXECUTION", Stat(1));
    std::vector<mfxU32> waits;
    for (const auto* call : fake_mfx::CallsOf(Fn::SyncOperation)) waits.push_back(call->wait);
    // The frame whose wait ran out is asked once more among the others.
    std::vector<mfxU32> expected(static_cast<size_t>(3 - deliveredBefore) + 1, 0);
    expected.front() = 60000;
    EXPECT_EQ(expected, waits);
    EXPECT_EQ(std::vector<uint32_t>{60000}, clock_.Sleeps()) << "all the stop's waits share one budget";
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    EXPECT_EQ(3 - deliveredBefore, fake_mfx::GetState().lateWrites);
    EXPECT_EQ(0, fake_mfx::GetState().pendingBitstreams);
    script.always.clear();
    ASSERT_EQ(S_OK, Start());
    EXPECT_TRUE(clock_.Sleeps().size() == 1) << "the start's drain had nothing left to wait for";
}

INSTANTIATE_TEST_SUITE_P(Depths, HungWait, ::testing::Values(1, 4),
                         AtDepth);

struct HeldSurfaces {
    const char* name;
    bool encodeLocksUntilSync;
    int vppDelay;
    int encodeDelay;
    int frames;
    HRESULT stop;
    std::vector<uint64_t> drained;  // seconds
};
void PrintTo(const HeldSurfaces& c, std::ostream* os) { *os << c.name; }

class DrainSurfaces : public CaseAtEachDepth<HeldSurfaces> {};

// Two encoder input surfaces. Queued tasks hold theirs until they are waited
// for, so the drain completes the oldest to free one; frames the encoder
// itself holds leave nothing to complete, and the stop fails.
TEST_P(DrainSurfaces, CompletesQueuedTasksBeforeGivingUp) {
    const HeldSurfaces& c = TheCase();
    auto& script = fake_mfx::GetScript();
    script.encodeSurfaces = {1, 1};
    script.vppOutSurfaces = {1, 1};
    script.encodeLocksUntilSync = c.encodeLocksUntilSync;
    script.vppDelay = c.vppDelay;
    script.encodeDelay = c.encodeDelay;
    ASSERT_EQ(S_OK, Start());
    for (int i = 1; i <= c.frames; ++i) EncodeRgb4(16, 16, i * kSecond);
    const auto early = Timestamps(FetchAll());
    EXPECT_EQ(c.stop, StopEncoding(0));
    std::vector<uint64_t> all = early;
    for (uint64_t t : Timestamps(FetchAll())) all.push_back(t);
    std::vector<uint64_t> want;
    for (uint64_t s : c.drained) want.push_back(s * kSecond);
    EXPECT_EQ(want, all);
    if (c.stop != S_OK) {
        EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DrainSurfaces,
    ::testing::Combine(
        ::testing::Values(HeldSurfaces{"QueuedTasksHoldThem", true, 1, 0, 3, S_OK, {1, 2, 3}},
                          HeldSurfaces{"EncoderHoldsThem", false, 0, 2, 2, E_FAIL, {}}),
        ::testing::Values(1, 4)),
    CaseAtDepth<HeldSurfaces>);

class RefusedClose : public FailurePaths, public ::testing::WithParamInterface<int> {};

// The runtime refuses to close a session that still has a frame in
// execution on a locked surface. Nothing it uses is freed: when it finally
// closes, it writes that frame's buffer and unlocks that surface, both of
// which must still be there. The next recording gets a session of its own.
TEST_P(RefusedClose, LeavesTheLiveSessionItsMemory) {
    UseDepth(GetParam());
    auto& script = fake_mfx::GetScript();
    script.encodeLocksUntilSync = true;
    script.vppInSurfaces = {4, 4};
    script.encodeSurfaces = {3, 3};
    ASSERT_EQ(S_OK, Start());
    const mfxSession refusing = fake_mfx::CallsOf(Fn::Init).back()->session;
    if (GetParam() == 1) script.Push(Fn::SyncOperation, MFX_ERR_NONE);
    script.Push(Fn::SyncOperation, MFX_WRN_IN_EXECUTION);
    for (int i = 1; i <= GetParam(); ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * kSecond));
    EXPECT_EQ(std::vector<uint32_t>{60000}, clock_.Sleeps());
    // Still running at the stop's wait and when it is asked once more.
    script.Repeat(Fn::SyncOperation, MFX_WRN_IN_EXECUTION, 2);
    script.Push(Fn::Close, MFX_ERR_UNDEFINED_BEHAVIOR);
    EXPECT_EQ(E_FAIL, StopEncoding(0));
    EXPECT_EQ("MFX_WRN_IN_EXECUTION", Stat(1)) << "the frame given up, not the refused close";
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    EXPECT_EQ(1, fake_mfx::GetState().pendingBitstreams);

    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 10 * kSecond));
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(1, fake_mfx::GetState().openSessions);
    EXPECT_EQ(0, fake_mfx::GetState().lateWrites);

    EXPECT_EQ(MFX_ERR_NONE, MFXClose(refusing));
    EXPECT_EQ(1, fake_mfx::GetState().lateWrites);
    EXPECT_EQ(0, fake_mfx::GetState().openSessions);
}

INSTANTIATE_TEST_SUITE_P(Depths, RefusedClose, ::testing::Values(1, 4),
                         AtDepth);

}  // namespace
