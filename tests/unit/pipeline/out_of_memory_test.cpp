// Running out of memory inside the pipeline ends the call with a status,
// never with an exception or a crash. The module asks for its own memory
// with nothrow new, which this program can make fail at the n-th request.
#include <cstdlib>
#include <new>

#include "pipeline_fixture.h"

namespace {

int g_failCountdown = 0;  // 0: never fail
bool g_failed = false;

void* Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

void* operator new(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failCountdown > 0 && --g_failCountdown == 0) {
        g_failed = true;
        return nullptr;
    }
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Runs the call with the n-th nothrow allocation failing; false once the
// call got through without meeting the failure.
template <typename Call>
bool FailsAt(int n, Call call, HRESULT* result) {
    g_failed = false;
    g_failCountdown = n;
    *result = call();
    g_failCountdown = 0;
    return g_failed;
}

TEST_F(PipelineTest, EveryAllocationOfTheStartCanFail) {
    int n = 1;
    HRESULT hr;
    while (FailsAt(n, [this] { return Start(); }, &hr)) {
        EXPECT_EQ(E_FAIL, hr) << "allocation " << n;
        EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1)) << "allocation " << n;
        ++n;
    }
    EXPECT_EQ(S_OK, hr);
    // The start makes the two stages, two arrays, their surfaces and the list.
    EXPECT_GT(n, 6);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
}

TEST_F(PipelineTest, EncodeAndStopSurviveFailedTaskAllocations) {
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
}

}  // namespace
