// The surface pools stand on the memory ids the allocator answered: surface
// i carries the response's id i, and a response with fewer ids than the pool
// needs is refused instead of read past its end. An allocator layer hands
// the encoder responses of its own: the real ids in reverse order, or one id
// fewer than asked for.
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"

namespace {

using fake_mfx::Fn;

struct IdLayer {
    mfxFrameAllocator real{};
    int shortenCall = -1;  // Alloc call (0: VPP input, 1: encoder input) answered one id short
    std::vector<std::vector<mfxMemId>> answered;  // the ids each Alloc answered, in order
    std::map<mfxMemId*, mfxFrameAllocResponse> realOf;  // answered array -> the real response
    int frees = 0;
};

IdLayer& Layer() {
    static IdLayer layer;
    return layer;
}

mfxStatus MFX_CDECL IdAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    IdLayer& l = Layer();
    mfxFrameAllocResponse real{};
    const mfxStatus sts = l.real.Alloc(pthis, request, &real);
    if (sts != MFX_ERR_NONE) return sts;
    const int call = static_cast<int>(l.answered.size());
    std::vector<mfxMemId> ids(real.mids, real.mids + real.NumFrameActual);
    std::reverse(ids.begin(), ids.end());
    if (call == l.shortenCall) ids.pop_back();
    // Exactly as many ids as answered: the sanitizer build sees a read
    // past the end.
    auto* mids = new mfxMemId[ids.empty() ? 1 : ids.size()];
    std::copy(ids.begin(), ids.end(), mids);
    l.answered.push_back(ids);
    l.realOf[mids] = real;
    *response = mfxFrameAllocResponse();
    response->mids = mids;
    response->NumFrameActual = static_cast<mfxU16>(ids.size());
    return MFX_ERR_NONE;
}

mfxStatus MFX_CDECL IdLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) { return Layer().real.Lock(pthis, mid, data); }
mfxStatus MFX_CDECL IdUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    return Layer().real.Unlock(pthis, mid, data);
}
mfxStatus MFX_CDECL IdGetHDL(mfxHDL pthis, mfxMemId mid, mfxHDL* handle) {
    return Layer().real.GetHDL(pthis, mid, handle);
}
mfxStatus MFX_CDECL IdFree(mfxHDL pthis, mfxFrameAllocResponse* response) {
    IdLayer& l = Layer();
    if (response == nullptr || response->mids == nullptr) return l.real.Free(pthis, response);
    auto it = l.realOf.find(response->mids);
    if (it == l.realOf.end()) return MFX_ERR_INVALID_HANDLE;  // not an answer of this allocator
    ++l.frees;
    const mfxStatus sts = l.real.Free(pthis, &it->second);
    delete[] it->first;
    l.realOf.erase(it);
    return sts;
}

void WrapRegisteredTable(Fn fn) {
    if (fn != Fn::SetFrameAllocator) return;
    auto* table = const_cast<mfxFrameAllocator*>(fake_mfx::GetState().allocator);
    if (table == nullptr || table->Alloc == &IdAlloc) return;
    Layer().real = *table;
    table->Alloc = &IdAlloc;
    table->Lock = &IdLock;
    table->Unlock = &IdUnlock;
    table->GetHDL = &IdGetHDL;
    table->Free = &IdFree;
}

class AllocatorIds : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        Layer() = IdLayer();
        fake_mfx::GetScript().onCall = &WrapRegisteredTable;
    }
    void TearDown() override {
        PipelineTest::TearDown();
        EXPECT_TRUE(Layer().realOf.empty()) << "an answered response was never freed";
        fake_mfx::GetScript().onCall = nullptr;
    }
};

// VPP holds three inputs and ENCODE four surfaces, so the first frames take
// the surfaces of both pools one after the other, from the first on, and
// the SDK sees the ids in the order the allocator answered them.
TEST_F(AllocatorIds, EachSurfaceCarriesTheAnsweredIdOfItsIndex) {
    fake_mfx::Script& script = fake_mfx::GetScript();
    script.vppInSurfaces = {4, 4};
    script.vppDelay = 3;
    script.encodeSurfaces = {4, 4};
    script.vppOutSurfaces = {1, 1};
    script.encodeDelay = 4;
    ASSERT_EQ(S_OK, Start()) << Stat(1);
    ASSERT_EQ(2u, Layer().answered.size());
    const std::vector<mfxMemId>& vppIn = Layer().answered[0];
    const std::vector<mfxMemId>& encIn = Layer().answered[1];
    ASSERT_EQ(4u, vppIn.size());
    ASSERT_EQ(5u, encIn.size());  // ENCODE's own and VPP's output
    // A VPP that still collects input answers MORE_DATA, which Encode
    // reports; the frames come out later all the same.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(i < 3 ? E_FAIL : S_OK, EncodeRgb4(16, 16, 1000u * (i + 1))) << i << ": " << Stat(1);
    const auto vppCalls = fake_mfx::CallsOf(Fn::VppRunFrameAsync);
    ASSERT_GE(vppCalls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(nullptr, vppCalls[i]->surfaceIn);
        EXPECT_EQ(vppIn[i], vppCalls[i]->surfaceIn->Data.MemId) << "VPP input surface " << i;
    }
    std::vector<mfxMemId> encoded;
    for (const fake_mfx::Call* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync))
        if (call->surfaceIn != nullptr && encoded.size() < encIn.size()) encoded.push_back(call->surfaceIn->Data.MemId);
    EXPECT_EQ(encIn, encoded);
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ(8u, FetchAll().size());
}

class ShortResponse : public AllocatorIds, public ::testing::WithParamInterface<int> {};

// One id short of the pool, in either pool: the start fails as memory that
// could not be had (both responses go back to the allocator by the end).
TEST_P(ShortResponse, StartRefusesAPoolWithoutAnIdForEverySurface) {
    Layer().shortenCall = GetParam();
    EXPECT_EQ(E_FAIL, Start());
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(2u, Layer().answered.size());
    // Nothing of the refused session is left to encode into (the surface
    // search may retry on the clock).
    FakeRetryClock clock;
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 1000));
}

INSTANTIATE_TEST_SUITE_P(Pools, ShortResponse, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 0 ? std::string("VppInput") : std::string("EncoderInput");
                         });

}  // namespace
