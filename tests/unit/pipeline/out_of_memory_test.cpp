// Running out of memory inside the pipeline ends the call with a status,
// never with an exception or a crash. The module asks for its own memory
// with nothrow new, which this program can make fail at the n-th request.
#include "failing_new/failing_new.h"
#include "pipeline_fixture.h"

#include <functional>
#include <string>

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
    const long before = failing_new::LiveNothrowBlocks();
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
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
        std::function<void()> before;  // outside the failing window: the fake SDK, like the real one, never throws
        std::function<HRESULT()> call;
        HRESULT whenFailed;
        std::function<void()> afterFailure;  // what must hold after each failed call
        int leastFailures;                   // allocations the call surely makes
    };
    const std::string path = configPath_;
    ENCODER_CAPS caps{};
    const Case cases[] = {
        // At least the encoder object itself.
        {"Init", [] { Uninit(); }, [path] { return Init(path.c_str()); }, E_FAIL,
         [] { EXPECT_EQ(E_UNEXPECTED, StopEncoding(0)) << "no encoder was made"; }, 1},
        // A setting that cannot be read reads as its default.
        {"GetEncoderCaps", [&caps] { caps = ENCODER_CAPS{}; }, [&caps] { return GetEncoderCaps(0, &caps); }, S_OK,
         [&caps] { EXPECT_EQ(13u, caps.dwFlags); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = E_UNEXPECTED;
        int n = 1;
        for (;; ++n) {
            c.before();
            if (!failing_new::FailsAt(n, [&] { hr = c.call(); })) break;
            EXPECT_EQ(c.whenFailed, hr) << "allocation " << n;
            c.afterFailure();
        }
        EXPECT_EQ(S_OK, hr) << "once every allocation got through";
        EXPECT_GE(n - 1, c.leastFailures);
    }
    EXPECT_EQ(S_OK, Start());
}

}  // namespace
