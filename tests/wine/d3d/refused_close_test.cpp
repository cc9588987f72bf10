// A session the runtime refuses to close may still use its Direct3D device:
// in each hardware mode the stop keeps that mode's objects (no reference
// given back, no device handle closed), and the next session, on Direct3D
// objects of its own, releases its own and never reaches the kept ones, nor
// does Uninit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_d3d11.h"
#include "fake_d3d9.h"
#include "fake_mfx/fake_mfx.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

using fake_mfx::Fn;

// Every fake object of a world with its references, and the releases of
// references it never gave.
struct Refs {
    std::vector<std::pair<std::string, ULONG>> objects;
    int overReleases = 0;
    bool AnyHeld() const {
        for (const auto& o : objects)
            if (o.second != 0) return true;
        return false;
    }
};

template <class T>
void Note(Refs& refs, const std::string& name, const T& object) {
    refs.objects.emplace_back(name, object.refs());
    refs.overReleases += object.overReleases();
}

Refs RefsOf(const FakeD3D9World& w) {
    Refs r;
    Note(r, "direct3d", w.direct3D);
    Note(r, "device", w.direct3D.device);
    Note(r, "device manager", w.manager);
    Note(r, "decoder service", w.manager.decoder);
    Note(r, "processor service", w.manager.processor);
    for (size_t i = 0; i < w.manager.decoder.made_.size(); ++i) Note(r, "decoder surface " + std::to_string(i), *w.manager.decoder.made_[i]);
    for (size_t i = 0; i < w.manager.processor.made_.size(); ++i)
        Note(r, "processor surface " + std::to_string(i), *w.manager.processor.made_[i]);
    return r;
}

Refs RefsOf(const FakeD3D11World& w) {
    Refs r;
    Note(r, "factory", w.factory);
    Note(r, "adapter", w.factory.adapter);
    Note(r, "device", w.device);
    Note(r, "context", w.context);
    Note(r, "multithread", w.context.multithread);
    for (size_t i = 0; i < w.device.textures.size(); ++i) Note(r, "texture " + std::to_string(i), *w.device.textures[i]);
    for (size_t i = 0; i < w.device.buffers.size(); ++i) Note(r, "buffer " + std::to_string(i), *w.device.buffers[i]);
    return r;
}

void ExpectSame(const Refs& want, const Refs& got, const char* when) {
    ASSERT_EQ(want.objects.size(), got.objects.size()) << when;
    for (size_t i = 0; i < want.objects.size(); ++i)
        EXPECT_EQ(want.objects[i].second, got.objects[i].second) << when << ": " << want.objects[i].first;
    EXPECT_EQ(0, got.overReleases) << when;
}

// The Direct3D objects of one session: a world of the mode under test.
struct Session {
    explicit Session(int mode) : mode_(mode) {}
    void Install() {
        table_ = mode_ == 1 ? d3d9_.EntryPoints() : d3d11_.EntryPoints();
        ZavSetD3DEntryPoints(&table_);
    }
    Refs Now() const { return mode_ == 1 ? RefsOf(d3d9_) : RefsOf(d3d11_); }
    bool AllReleased() const { return mode_ == 1 ? d3d9_.AllReleased() : d3d11_.AllReleased(); }
    size_t HandlesClosed() const { return d3d9_.manager.closed.size(); }

    int mode_;
    FakeD3D9World d3d9_;
    FakeD3D11World d3d11_;
    ZAV_D3D_ENTRY_POINTS table_{};
};

class RefusedClose : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        fake_mfx::Reset();
        fake_mfx::Script& script = fake_mfx::GetScript();
        // Video-memory requests, as a hardware runtime answers them.
        script.vppInType = 0x0422;   // FROM_VPPIN | EXTERNAL_FRAME | DXVA2_PROCESSOR_TARGET
        script.encodeType = 0x0112;  // FROM_ENCODE | EXTERNAL_FRAME | DXVA2_DECODER_TARGET
        script.SetQueryImpl(GetParam() == 1 ? 0x0205 : 0x0306);
        const std::string config = folder_.File("Zav.cfg");
        std::ofstream(config) << "[AVC]\nD3DMode=" << GetParam() << "\nAsyncDepth=2\n";
        ASSERT_EQ(Init(config.c_str()), S_OK);
    }
    void TearDown() override {
        ZavSetD3DEntryPoints(nullptr);
    }

    static HRESULT Record(int frames) {
        ENCODER_START_PARAMS params{};
        params.dwSrcWidth = 64;
        params.dwSrcHeight = 32;
        params.dwDstWidth = 64;
        params.dwDstHeight = 32;
        params.dwFrameRate = 25;
        const HRESULT started = StartEncoding(0, &params);
        if (started != S_OK) return started;
        std::vector<uint8_t> pixels(64 * 4 * 32, 0x40);
        for (int i = 0; i < frames; ++i) {
            ENCODER_INPUT_FRAME frame{};
            frame.qwTimestamp = 1000u * static_cast<uint64_t>(i + 1);
            frame.dwFourCC = ZAV_FOURCC_RGB4;
            frame.dwWidth = 64;
            frame.dwHeight = 32;
            frame.lpData = pixels.data();
            const HRESULT encoded = Encode(0, &frame);
            if (encoded != S_OK) return encoded;
        }
        return S_OK;
    }
    static void ReleaseAll() {
        for (ENCODER_OUTPUT_FRAME out{}; GetFrame(0, &out) == S_OK; out = ENCODER_OUTPUT_FRAME{})
            EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
    }

    TempFolder folder_;
};

TEST_P(RefusedClose, KeptSessionKeepsItsModesObjectsThroughTheNextSessionAndUninit) {
    Session refused(GetParam());
    refused.Install();
    ASSERT_EQ(Record(3), S_OK);
    const Refs live = refused.Now();
    ASSERT_TRUE(live.AnyHeld());
    ASSERT_EQ(0u, refused.HandlesClosed());

    // The runtime refuses the stop's close of the session.
    fake_mfx::GetScript().Push(Fn::Close, MFX_ERR_UNKNOWN);
    StopEncoding(0);
    ReleaseAll();
    ASSERT_EQ(1, fake_mfx::GetState().openSessions);
    ExpectSame(live, refused.Now(), "after the refused close");
    EXPECT_EQ(0u, refused.HandlesClosed()) << "the live session's device handle was closed";

    // The next session gets Direct3D objects of its own and gives them all
    // back; the kept ones stay as they were.
    Session next(GetParam());
    next.Install();
    ASSERT_EQ(Record(3), S_OK);
    EXPECT_TRUE(next.Now().AnyHeld());
    EXPECT_EQ(S_OK, StopEncoding(0));
    ReleaseAll();
    EXPECT_TRUE(next.AllReleased()) << "the next session's objects were not all given back";
    ExpectSame(live, refused.Now(), "after the next session");

    EXPECT_EQ(S_OK, Uninit());
    ExpectSame(live, refused.Now(), "after Uninit");
    EXPECT_EQ(0u, refused.HandlesClosed());
    EXPECT_EQ(1, fake_mfx::GetState().openSessions) << "only the refused session stays the runtime's";
}

INSTANTIATE_TEST_SUITE_P(Modes, RefusedClose, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 1 ? std::string("Direct3D9") : std::string("Direct3D11");
                         });

}  // namespace
