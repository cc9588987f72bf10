// Running out of memory inside the pipeline ends the call with a status,
// never with an exception or a crash. The module asks for its own memory
// with nothrow new, which this program can make fail at the n-th request.
#include <functional>
#include <string>

#include "failing_new/failing_new.h"
#include "pipeline_fixture.h"

namespace {

// Only the module's nothrow requests fail: the fake SDK and the fixture
// allocate with throwing new around each call.
template <typename Call>
bool FailsAt(int n, Call call, HRESULT* result) {
    return failing_new::FailsAt(n, [&] { *result = call(); }, failing_new::Requests::kNothrowOnly);
}

// What a failed step leaves is released by the next start or by Uninit:
// after Uninit the module holds no block of its own.
TEST_F(PipelineTest, EveryAllocationOfTheStartCanFail) {
    const long before = failing_new::LiveNothrowBlocks();
    int n = 1;
    HRESULT hr;
    while (FailsAt(n, [this] { return Start(); }, &hr)) {
        EXPECT_EQ(E_FAIL, hr) << "allocation " << n;
        EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1)) << "allocation " << n;
        ++n;
    }
    EXPECT_EQ(S_OK, hr);
    // 21 of the module's own, each of which failed once: the two stages; per
    // pool the allocator's id array and frame records (2 and 3 + 2 with the
    // fake's counts), the pool's array and its surfaces; the do-not-use list.
    EXPECT_EQ(n - 1, 1 + 1 + (1 + 2) + (1 + 5) + (1 + 2) + (1 + 5) + 1);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    EXPECT_GT(failing_new::LiveNothrowBlocks(), before);
    EXPECT_EQ(S_OK, Uninit());
    EXPECT_EQ(failing_new::LiveNothrowBlocks(), before);
}

TEST_F(PipelineTest, EncodeAndStopSurviveFailedTaskAllocations) {
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    // A first recording gives the queues their storage, which lives as long
    // as the encoder; what the failed tasks leave is counted from there.
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    ASSERT_EQ(S_OK, StopEncoding(0));
    FetchAll();
    const long before = failing_new::LiveNothrowBlocks();
    ASSERT_EQ(S_OK, Start());
    for (int n = 1; n <= 2; ++n) {
        HRESULT hr;
        ASSERT_TRUE(FailsAt(n, [this] { return EncodeRgb4(16, 16, 0); }, &hr)) << n;
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    }
    fake_mfx::GetScript().encodeDelay = 1;
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1000000));
    HRESULT hr;
    ASSERT_TRUE(FailsAt(1, [] { return StopEncoding(0); }, &hr));
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(1u, FetchAll().size());
    // The stop released the session; the failed tasks were not kept.
    EXPECT_EQ(failing_new::LiveNothrowBlocks(), before);
}

// Any allocation failing inside Init or GetEncoderCaps, the throwing ones of
// containers and strings included, ends as a result of that export; nothing
// escapes across the boundary. (The session exports are the tests above.)
TEST_F(PipelineTest, NoAllocationFailureEscapesInitOrGetEncoderCaps) {
    struct Case {
        const char* name;
        std::function<void()> prepare;  // run outside the failing window
        std::function<HRESULT()> call;
        HRESULT whenFailed;
        std::function<void()> afterFailure;  // what must hold after each failed call
        int leastFailures;  // allocations the call surely makes
    };
    const std::string path = configPath_;
    ENCODER_CAPS caps{};
    const Case cases[] = {
        // Uninit runs ahead of the window: the fake SDK records its close
        // with throwing allocations, which are not the module's.
        {"Init", [] { Uninit(); }, [path] { return Init(path.c_str()); },
         E_FAIL, [] { EXPECT_EQ(E_UNEXPECTED, StopEncoding(0)) << "no encoder was made"; }, 1},
        // A setting that cannot be read reads as its default.
        {"GetEncoderCaps", [] {},
         [&caps] {
             caps = ENCODER_CAPS{};
             return GetEncoderCaps(0, &caps);
         },
         S_OK, [&caps] { EXPECT_EQ(13u, caps.dwFlags); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_UNEXPECTED;
        int n = 1;
        for (; c.prepare(), failing_new::FailsAt(n, [&] { hr = c.call(); }); ++n) {
            EXPECT_EQ(c.whenFailed, hr) << "allocation " << n;
            c.afterFailure();
        }
        EXPECT_EQ(S_OK, hr) << "once every allocation got through";
        EXPECT_GE(n - 1, c.leastFailures);
    }
    EXPECT_EQ(S_OK, Start());
}

// Arms an allocation failure at a chosen moment of the fake SDK: right
// after a call of fn returns to the module (when accepts() says so), until
// the module's next SDK call or the end of the export. Every request counts,
// throwing ones too, so container growth is met wherever it happens.
class FailureWindow {
public:
    FailureWindow(fake_mfx::Fn fn, std::function<bool(const fake_mfx::Call&)> accepts) {
        auto& script = fake_mfx::GetScript();
        script.onCall = [this, fn, accepts](fake_mfx::Fn called) {
            if (called == fn && accepts(fake_mfx::Calls().back())) {
                failing_new::FailNext();
                armed_ = true;
            }
        };
        script.onEnter = [this](fake_mfx::Fn) { Close(); };
    }
    ~FailureWindow() {
        fake_mfx::GetScript().onCall = nullptr;
        fake_mfx::GetScript().onEnter = nullptr;
    }
    FailureWindow(const FailureWindow&) = delete;
    FailureWindow& operator=(const FailureWindow&) = delete;
    // Ends an open window; call after each export.
    void Close() {
        if (armed_ && failing_new::Disarm()) ++failures_;
        armed_ = false;
    }
    int Failures() const { return failures_; }

private:
    bool armed_ = false;
    int failures_ = 0;
};

bool AcceptedWithSyncPoint(const fake_mfx::Call& call) { return call.result >= 0 && call.syncp != nullptr; }

class OutOfMemoryAtDepth : public PipelineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Settings settings;
        settings.asyncDepth = GetParam();
        WriteSettings(settings);
    }
};

// Nothing may allocate between ENCODE accepting a task and the module's next
// SDK call: the task is the runtime's from then on, and a failure there
// would free it under the runtime and lose the frame. Half the frames come
// out of the drain, so its queueing is met as well; the queue grows several
// times on the way.
TEST_P(OutOfMemoryAtDepth, NothingAllocatesAfterEncodeAcceptedATask) {
    constexpr int kFrames = 200;
    auto& script = fake_mfx::GetScript();
    script.encodeDelay = kFrames / 2;
    script.encodeSurfaces = {kFrames / 2 + 2, kFrames / 2 + 2};
    ASSERT_EQ(S_OK, Start());
    FailureWindow window(fake_mfx::Fn::EncodeFrameAsync, AcceptedWithSyncPoint);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, static_cast<uint64_t>(i) * 1000000)) << "frame " << i;
        window.Close();
    }
    ASSERT_EQ(S_OK, StopEncoding(0));
    window.Close();
    EXPECT_EQ(0, window.Failures());
    EXPECT_EQ(0, fake_mfx::GetState().lateWrites) << "a task the runtime held was never waited for";
    const auto frames = FetchAll();
    ASSERT_EQ(static_cast<size_t>(kFrames), frames.size());
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(static_cast<uint64_t>(i) * 1000000, frames[i].timestamp);
}

bool WaitForATask(const fake_mfx::Call& call) {
    if (call.result != MFX_ERR_NONE) return false;
    for (const auto* encode : fake_mfx::CallsOf(fake_mfx::Fn::EncodeFrameAsync))
        if (encode->syncp == call.syncp) return true;
    return false;
}

// Memory running out while a finished frame is packaged loses that frame.
// At depth 1 it is the call's own frame, and the call says so; at depth 4 it
// is an older one, the call's own frame is taken, and the stop reports the
// loss. Either way what refers to the lost frame is not delivered, and the
// next frame starts a new group of pictures.
TEST_P(OutOfMemoryAtDepth, PackagingThatRunsOutOfMemoryIsReported) {
    ASSERT_EQ(S_OK, Start());
    const int depth = GetParam();
    for (int i = 1; i < depth; ++i) ASSERT_EQ(S_OK, EncodeRgb4(16, 16, i * 1000000ull));
    {
        FailureWindow window(fake_mfx::Fn::SyncOperation, WaitForATask);
        EXPECT_EQ(depth == 1 ? E_FAIL : S_OK, EncodeRgb4(16, 16, depth * 1000000ull));
        window.Close();
        EXPECT_EQ(1, window.Failures());
    }
    EXPECT_EQ(depth == 1 ? "MFX_ERR_MEMORY_ALLOC" : "MFX_ERR_NONE", Stat(1));
    EXPECT_TRUE(FetchAll().empty());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 10000000));
    EXPECT_EQ(depth == 1 ? S_OK : E_FAIL, StopEncoding(0)) << "at depth 4 frames 1 to 4 were taken and lost";
    std::vector<uint64_t> got;
    for (const auto& f : FetchAll()) {
        got.push_back(f.timestamp);
        EXPECT_TRUE(f.keyFrame);
    }
    EXPECT_EQ(std::vector<uint64_t>{10000000}, got);
}

INSTANTIATE_TEST_SUITE_P(Depths, OutOfMemoryAtDepth, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& p) { return "Depth" + std::to_string(p.param); });

}  // namespace
