// A GPU that stalls or fails in the middle of a recording, at each async
// depth, driven as a capture host does: one frame after another, a frame that
// Encode refused sent once more. Whatever the GPU does, the host receives its
// frames in order and never twice, a frame after one that was given up is a
// key frame, StopEncoding fails exactly when a frame Encode took is missing,
// no call waits more than once for a stall, and the next recording works.
#include <tuple>

#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

constexpr uint64_t kSecond = 1000000;
constexpr int kFrames = 8;
constexpr uint32_t kBudgetMs = 60000;

struct Stall {
    const char* name;
    std::function<void(fake_mfx::Script&)> script;  // before the recording
    int busyFrom;            // the frame from which ENCODE stays busy; 0: never
    int encodeDelay;
    HRESULT stop;
    const char* stopStatus;  // the last status after the stop
    int encodeBudgets;       // Encode calls that spent a whole budget
    int budgetsInAll;        // whole budgets of time on the clock, Encode and stop
};
void PrintTo(const Stall& c, std::ostream* os) { *os << c.name; }

class StallTable : public PipelineTest, public ::testing::WithParamInterface<std::tuple<Stall, int>> {
protected:
    const Stall& Kind() const { return std::get<0>(GetParam()); }
    int Depth() const { return std::get<1>(GetParam()); }
    uint32_t Elapsed() const {
        uint32_t total = 0;
        for (uint32_t s : clock_.Sleeps()) total += s;
        return total;
    }
    FakeRetryClock clock_;
};

std::string StallAtDepth(const ::testing::TestParamInfo<std::tuple<Stall, int>>& p) {
    return std::string(std::get<0>(p.param).name) + "Depth" + std::to_string(std::get<1>(p.param));
}

TEST_P(StallTable, FramesInOrderOnceEachAndTheLossReported) {
    const Stall& c = Kind();
    Settings settings;
    settings.asyncDepth = Depth();
    WriteSettings(settings);
    auto& script = fake_mfx::GetScript();
    script.encodeDelay = c.encodeDelay;
    if (c.script) c.script(script);
    ASSERT_EQ(S_OK, Start());

    std::vector<uint64_t> accepted;
    std::vector<DeliveredFrame> delivered;
    int encodeBudgets = 0;
    for (int i = 1; i <= kFrames; ++i) {
        if (i == c.busyFrom) script.Always(Fn::EncodeFrameAsync, MFX_WRN_DEVICE_BUSY, false);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const uint32_t before = Elapsed();
            const HRESULT hr = EncodeRgb4(16, 16, i * kSecond);
            const uint32_t spent = Elapsed() - before;
            if (spent >= kBudgetMs) {
                ++encodeBudgets;
            } else {
                EXPECT_LT(spent, 30u) << "frame " << i << ": a call that does not wait out a stall returns at once";
            }
            for (auto& f : FetchAll()) delivered.push_back(f);
            if (hr == S_OK) {
                accepted.push_back(i * kSecond);
                break;
            }
        }
    }
    const HRESULT stop = StopEncoding(0);
    for (auto& f : FetchAll()) delivered.push_back(f);
    script.always.clear();

    EXPECT_EQ(c.stop, stop) << Stat(1);
    EXPECT_EQ(c.stopStatus, Stat(1));
    EXPECT_EQ(c.encodeBudgets, encodeBudgets);
    EXPECT_EQ(static_cast<uint32_t>(c.budgetsInAll), Elapsed() / kBudgetMs);
    EXPECT_EQ(0, fake_mfx::GetState().openSessions) << "the stop ends the session whatever it met";

    // In order and once each; only frames Encode took.
    for (size_t i = 1; i < delivered.size(); ++i)
        EXPECT_LT(delivered[i - 1].timestamp, delivered[i].timestamp) << "position " << i;
    size_t next = 0;
    bool missing = false;
    for (const uint64_t ts : accepted) {
        if (next < delivered.size() && delivered[next].timestamp == ts) {
            // The first frame after one given up starts a new group of pictures.
            if (missing) {
                EXPECT_TRUE(delivered[next].keyFrame) << "frame at " << ts;
            }
            missing = false;
            ++next;
        } else {
            missing = true;
            EXPECT_EQ(E_FAIL, stop) << "frame at " << ts << " was taken and not delivered";
        }
    }
    EXPECT_EQ(delivered.size(), next) << "a frame delivered that Encode had refused";
    if (stop == E_FAIL) {
        EXPECT_LT(delivered.size(), accepted.size());
    }

    // The next recording gets a session of its own and works.
    const size_t inits = fake_mfx::CountOf(Fn::Init);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(inits + 1, fake_mfx::CountOf(Fn::Init));
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, (100 + i) * kSecond)) << Stat(1);
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ((std::vector<uint64_t>{101 * kSecond, 102 * kSecond, 103 * kSecond}), Timestamps(FetchAll()));
}

void LateThenRecovering(fake_mfx::Script& s) { s.late = {2, 3, MFX_ERR_NONE}; }
void Hung(fake_mfx::Script& s) { s.late = {2, 1000000, MFX_ERR_NONE}; }
void HangEndsInReset(fake_mfx::Script& s) { s.late = {2, 2, MFX_ERR_GPU_HANG}; }
void DeviceFailsAfterFive(fake_mfx::Script& s) { s.encodeFailure = {5, MFX_ERR_DEVICE_FAILED}; }
void DeviceFailsInTheDrain(fake_mfx::Script& s) { s.encodeFailure = {kFrames, MFX_ERR_DEVICE_FAILED}; }

INSTANTIATE_TEST_SUITE_P(
    Kinds, StallTable,
    ::testing::Combine(
        ::testing::Values(Stall{"LateThenRecovering", LateThenRecovering, 0, 0, S_OK, "MFX_ERR_NONE", 1, 1},
                          // One budget in Encode, the stop's own, then it is given up.
                          Stall{"Hung", Hung, 0, 0, E_FAIL, "MFX_WRN_IN_EXECUTION", 1, 2},
                          Stall{"HangEndsInReset", HangEndsInReset, 0, 0, E_FAIL, "MFX_ERR_GPU_HANG", 1, 1},
                          // A minute of retries in Encode, one in the stop's flush.
                          Stall{"BusyForEver", nullptr, 4, 0, S_OK, "MFX_ERR_NONE", 1, 2},
                          Stall{"DeviceFailsAfterFive", DeviceFailsAfterFive, 0, 0, S_OK, "MFX_ERR_NONE", 0, 0},
                          // ENCODE still holds the last frame when it fails.
                          Stall{"DeviceFailsInTheDrain", DeviceFailsInTheDrain, 0, 1, E_FAIL, "MFX_ERR_DEVICE_FAILED", 0, 0}),
        ::testing::Values(1, 2, 4)),
    StallAtDepth);

}  // namespace
