// How a start in D3D mode 1 or 2 shapes what the SDK and the allocator get:
// the implementation and handle, both stages' IOPattern, every request's
// Type and counts at Alloc, the surfaces the Direct3D fakes are asked for and
// the pools the encoder builds on them. The fake SDK reports minimum counts
// below the suggested ones, so a start that passed a minimum on is seen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "allocator_faults.h"
#include "fake_d3d11.h"
#include "fake_d3d9.h"
#include "fake_clock/fake_clock.h"
#include "fake_mfx/fake_mfx.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

using fake_mfx::Fn;

// What the fake SDK answers, as literals: VPP input RGB4 processor targets,
// ENCODE input NV12 decoder targets, minimum below suggested everywhere.
constexpr mfxU16 kVppInType = 0x0422;   // FROM_VPPIN | EXTERNAL_FRAME | DXVA2_PROCESSOR_TARGET
constexpr mfxU16 kEncodeType = 0x0112;  // FROM_ENCODE | EXTERNAL_FRAME | DXVA2_DECODER_TARGET
constexpr fake_mfx::SurfaceCount kEncodeCounts{2, 3};
constexpr fake_mfx::SurfaceCount kVppInCounts{1, 4};
constexpr fake_mfx::SurfaceCount kVppOutCounts{1, 2};

struct ShapeCase {
    int d3dMode;
    mfxIMPL requested;       // MFXInit's implementation
    mfxIMPL reported;        // what MFXQueryIMPL answers
    mfxHandleType handleType;
    mfxU16 vppInTypeAtAlloc;  // the VPP input request's Type as Alloc gets it
    unsigned adapter;         // the adapter the device is made on
    const char* description;
};

const ShapeCase kCases[] = {
    {1, 0x0204, 0x0205, MFX_HANDLE_D3D9_DEVICE_MANAGER, 0x0422, 1,
     "Intel QuickSync H.264 hardware accelerated via Direct3D9 on adapter 2, async depth 2"},
    {2, 0x0304, 0x0306, MFX_HANDLE_D3D11_DEVICE, 0x2422, 2,
     "Intel QuickSync H.264 hardware accelerated via Direct3D11 on adapter 3, async depth 2"},
};

class HardwareStartShape : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        fake_mfx::Reset();
        reliability::InstallAllocatorLayer();
        fake_mfx::Script& script = fake_mfx::GetScript();
        script.encodeSurfaces = kEncodeCounts;
        script.vppInSurfaces = kVppInCounts;
        script.vppOutSurfaces = kVppOutCounts;
        script.vppInType = kVppInType;
        script.encodeType = kEncodeType;
        script.SetQueryImpl(GetParam().reported);
        table_ = GetParam().d3dMode == 1 ? d3d9_.EntryPoints() : d3d11_.EntryPoints();
        ZavSetD3DEntryPoints(&table_);
        // A fresh folder per test: ctest runs these side by side.
        const std::string config = folder_.File("Zav.cfg");
        std::ofstream(config) << "[AVC]\nD3DMode=" << GetParam().d3dMode << "\nAsyncDepth=2\n";
        ASSERT_EQ(Init(config.c_str()), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(Uninit(), S_OK);
        EXPECT_EQ(fake_mfx::GetState().openSessions, 0);
        EXPECT_EQ(reliability::LivePools(), 0u);
        EXPECT_TRUE(GetParam().d3dMode == 1 ? d3d9_.AllReleased() : d3d11_.AllReleased());
        ZavSetD3DEntryPoints(nullptr);
        fake_mfx::GetScript().onCall = nullptr;
    }

    static HRESULT Start() {
        ENCODER_START_PARAMS params{};
        params.dwSrcWidth = 100;
        params.dwSrcHeight = 50;
        params.dwDstWidth = 64;
        params.dwDstHeight = 48;
        params.dwFrameRate = 25;
        return StartEncoding(0, &params);
    }
    static HRESULT EncodeOne(uint64_t timestamp) {
        std::vector<uint8_t> pixels(100 * 4 * 50, 0x40);
        ENCODER_INPUT_FRAME frame{};
        frame.qwTimestamp = timestamp;
        frame.dwFourCC = ZAV_FOURCC_RGB4;
        frame.dwWidth = 100;
        frame.dwHeight = 50;
        frame.lpData = pixels.data();
        return Encode(0, &frame);
    }
    static std::string Stat(uint32_t type) {
        char text[ZAV_TEXT_SIZE] = {};
        ENCODER_STAT stat{};
        stat.dwType = type;
        stat.lpBuffer = text;
        stat.dwBufferSize = sizeof text;
        EXPECT_EQ(GetEncoderStat(0, &stat), S_OK);
        return text;
    }
    static void ReleaseAll() {
        for (ENCODER_OUTPUT_FRAME out{}; GetFrame(0, &out) == S_OK; out = ENCODER_OUTPUT_FRAME{})
            EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
    }

    FakeD3D9World d3d9_;
    FakeD3D11World d3d11_;
    ZAV_D3D_ENTRY_POINTS table_{};
    TempFolder folder_;
};

TEST_P(HardwareStartShape, SdkGetsTheModesImplementationHandleAndVideoMemoryPatterns) {
    const ShapeCase& c = GetParam();
    ASSERT_EQ(Start(), S_OK) << Stat(1);

    const auto init = fake_mfx::CallsOf(Fn::Init);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]->impl, c.requested);
    const auto handles = fake_mfx::CallsOf(Fn::SetHandle);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0]->handleType, c.handleType);
    const mfxHDL device = c.d3dMode == 1 ? static_cast<mfxHDL>(static_cast<IDirect3DDeviceManager9*>(&d3d9_.manager))
                                         : static_cast<mfxHDL>(static_cast<ID3D11Device*>(&d3d11_.device));
    EXPECT_EQ(handles[0]->handle, device);
    if (c.d3dMode == 1) {
        EXPECT_EQ(d3d9_.direct3D.adapter, c.adapter);
    } else {
        EXPECT_EQ(d3d11_.factory.enumerated, std::vector<UINT>{c.adapter});
    }

    for (Fn fn : {Fn::EncodeQueryIOSurf, Fn::EncodeInit}) {
        ASSERT_EQ(fake_mfx::CountOf(fn), 1u) << fake_mfx::FnName(fn);
        EXPECT_EQ(fake_mfx::CallsOf(fn)[0]->param.par.IOPattern, 0x01) << fake_mfx::FnName(fn);
    }
    for (Fn fn : {Fn::VppQueryIOSurf, Fn::VppInit}) {
        ASSERT_EQ(fake_mfx::CountOf(fn), 1u) << fake_mfx::FnName(fn);
        EXPECT_EQ(fake_mfx::CallsOf(fn)[0]->param.par.IOPattern, 0x11) << fake_mfx::FnName(fn);
    }
    EXPECT_EQ(Stat(0), c.description);
}

TEST_P(HardwareStartShape, AllocGetsBothRequestsWithTheirTypesAndTheSuggestedCounts) {
    const ShapeCase& c = GetParam();
    ASSERT_EQ(Start(), S_OK) << Stat(1);

    const auto& seen = reliability::AllocatorRequests();
    ASSERT_EQ(seen.size(), 2u);
    const mfxFrameAllocRequest& vppIn = seen[0].request;
    EXPECT_EQ(vppIn.Info.FourCC, static_cast<mfxU32>(MFX_FOURCC_RGB4));
    EXPECT_EQ(vppIn.Info.Width, 112);
    EXPECT_EQ(vppIn.Info.Height, 64);
    EXPECT_EQ(vppIn.Type, c.vppInTypeAtAlloc);
    EXPECT_EQ(vppIn.NumFrameMin, 4);
    EXPECT_EQ(vppIn.NumFrameSuggested, 4);
    // The Direct3D 11 allocator keeps the access intent to itself.
    EXPECT_EQ(seen[0].typeAfter, 0x0422);
    EXPECT_EQ(seen[0].framesMade, 4);

    const mfxFrameAllocRequest& encIn = seen[1].request;
    EXPECT_EQ(encIn.Info.FourCC, static_cast<mfxU32>(MFX_FOURCC_NV12));
    EXPECT_EQ(encIn.Info.Width, 64);
    EXPECT_EQ(encIn.Info.Height, 48);
    EXPECT_EQ(encIn.Type, 0x0912);  // FROM_VPPOUT added
    EXPECT_EQ(encIn.NumFrameMin, 5);
    EXPECT_EQ(encIn.NumFrameSuggested, 5);
    EXPECT_EQ(seen[1].framesMade, 5);
}

TEST_P(HardwareStartShape, DirectXMakesTheSurfacesOfBothPools) {
    const ShapeCase& c = GetParam();
    ASSERT_EQ(Start(), S_OK) << Stat(1);
    if (c.d3dMode == 1) {
        const auto& processor = d3d9_.manager.processor.calls;
        ASSERT_EQ(processor.size(), 1u);
        EXPECT_EQ(processor[0].width, 112u);
        EXPECT_EQ(processor[0].height, 64u);
        EXPECT_EQ(processor[0].backBuffers, 3u);
        EXPECT_EQ(processor[0].format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(processor[0].kind, static_cast<DWORD>(DXVA2_VideoProcessorRenderTarget));
        const auto& decoder = d3d9_.manager.decoder.calls;
        ASSERT_EQ(decoder.size(), 1u);
        EXPECT_EQ(decoder[0].width, 64u);
        EXPECT_EQ(decoder[0].height, 48u);
        EXPECT_EQ(decoder[0].backBuffers, 4u);
        EXPECT_EQ(decoder[0].format, static_cast<D3DFORMAT>(MFX_FOURCC_NV12));
        EXPECT_EQ(decoder[0].kind, static_cast<DWORD>(DXVA2_VideoDecoderRenderTarget));
        return;
    }
    // Per pool: the video textures, then as many staging textures.
    struct Made {
        UINT width, height;
        DXGI_FORMAT format;
        D3D11_USAGE usage;
        UINT bind;
        UINT cpu;
    };
    std::vector<Made> want;
    for (int i = 0; i < 4; ++i) want.push_back({112, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0x20, 0});
    for (int i = 0; i < 4; ++i) want.push_back({112, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, 0x30000});
    for (int i = 0; i < 5; ++i) want.push_back({64, 48, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, 0x20, 0});
    for (int i = 0; i < 5; ++i) want.push_back({64, 48, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING, 0, 0x30000});
    const auto& made = d3d11_.device.textureDescs;
    ASSERT_EQ(made.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("texture " + std::to_string(i));
        EXPECT_EQ(made[i].Width, want[i].width);
        EXPECT_EQ(made[i].Height, want[i].height);
        EXPECT_EQ(made[i].Format, want[i].format);
        EXPECT_EQ(made[i].Usage, want[i].usage);
        EXPECT_EQ(made[i].BindFlags, want[i].bind);
        EXPECT_EQ(made[i].CPUAccessFlags, want[i].cpu);
    }
}

// The host's pixels reach the GPU: in mode 2 the encoder's Unlock of a VPP
// input surface copies its staging texture into the video texture, and its
// Lock downloads nothing first.
class Mode2Upload : public HardwareStartShape {};

TEST_P(Mode2Upload, HostFramesAreCopiedToTheVideoTexture) {
    ASSERT_EQ(Start(), S_OK) << Stat(1);
    d3d11_.context.calls.clear();
    ASSERT_EQ(EncodeOne(0), S_OK) << Stat(1);
    const auto& calls = d3d11_.context.calls;
    ASSERT_GE(calls.size(), 3u);
    auto* video = static_cast<ID3D11Resource*>(d3d11_.device.textures[0].get());
    auto* staging = static_cast<ID3D11Resource*>(d3d11_.device.textures[4].get());
    EXPECT_EQ(calls[0].what, "map");
    EXPECT_EQ(calls[0].first, staging);
    EXPECT_EQ(calls[1].what, "unmap");
    EXPECT_EQ(calls[1].first, staging);
    EXPECT_EQ(calls[2].what, "copy");
    EXPECT_EQ(calls[2].first, video);
    EXPECT_EQ(calls[2].second, staging);
    ReleaseAll();
}

// The pools hold exactly the counts that reached Alloc: the VPP input pool
// the VPP suggestion, the encoder's pool both suggestions together.
TEST_P(HardwareStartShape, PoolsHoldTheSuggestedCounts) {
    struct PoolCase {
        const char* pool;
        bool vppKeepsInputs;
        int encodeDelay;
        int frames;  // accepted before the pool runs dry
    };
    for (const PoolCase& p : {PoolCase{"VPP input", true, 0, 4}, PoolCase{"encoder input", false, 100, 5}}) {
        SCOPED_TRACE(p.pool);
        fake_mfx::Script& script = fake_mfx::GetScript();
        script.vppKeepsInputLocked = p.vppKeepsInputs;
        script.encodeDelay = p.encodeDelay;
        ASSERT_EQ(Start(), S_OK) << Stat(1);
        for (int i = 0; i < p.frames; ++i) ASSERT_EQ(EncodeOne(static_cast<uint64_t>(i) * 40000), S_OK) << i;
        FakeRetryClock clock;  // the search for a free surface retries
        EXPECT_EQ(EncodeOne(1000000), E_FAIL);
        EXPECT_EQ(Stat(1), "MFX_ERR_MEMORY_ALLOC");
        script.vppKeepsInputLocked = false;
        script.encodeDelay = 0;
        StopEncoding(0);
        ReleaseAll();
    }
}

// The device fails after three frames and keeps failing: Encode refuses
// the fourth, the stop still delivers the three and releases the device,
// and the next recording gets a device of its own and records.
TEST_P(HardwareStartShape, ADeviceFailureEndsTheSessionAndTheNextRecordingGetsANewDevice) {
    fake_mfx::Script& script = fake_mfx::GetScript();
    script.encodeFailure = {3, MFX_ERR_DEVICE_FAILED};
    ASSERT_EQ(Start(), S_OK) << Stat(1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EncodeOne(static_cast<uint64_t>(i) * 40000), S_OK) << i;
    EXPECT_EQ(EncodeOne(120000), E_FAIL);
    EXPECT_EQ(Stat(1), "MFX_ERR_DEVICE_FAILED");
    EXPECT_EQ(StopEncoding(0), S_OK) << Stat(1);
    size_t frames = 0;
    for (ENCODER_OUTPUT_FRAME out{}; GetFrame(0, &out) == S_OK; out = ENCODER_OUTPUT_FRAME{}, ++frames)
        EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(fake_mfx::GetState().openSessions, 0);
    EXPECT_TRUE(GetParam().d3dMode == 1 ? d3d9_.AllReleased() : d3d11_.AllReleased()) << "the failed device is gone";

    script.encodeFailure = {};
    ASSERT_EQ(Start(), S_OK) << Stat(1);
    EXPECT_EQ(fake_mfx::CountOf(Fn::SetHandle), 2u) << "the new session was given a device";
    EXPECT_FALSE(GetParam().d3dMode == 1 ? d3d9_.AllReleased() : d3d11_.AllReleased());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EncodeOne(1000000 + static_cast<uint64_t>(i) * 40000), S_OK) << i;
    EXPECT_EQ(StopEncoding(0), S_OK) << Stat(1);
    ReleaseAll();
}

// Intel's hardware encoder raises a bitrate below its minimum and answers
// a warning: the hardware start goes on, reports success, and the
// description ends with what the runtime changed. 640 x 480 at 172 fps
// needs at least 12 x 640 x 480 x 172 / 700000 = 905 kbit/s.
TEST_P(HardwareStartShape, AStartTheRuntimeAdjustedGoesOnAndSaysSo) {
    const ShapeCase& c = GetParam();
    fake_mfx::GetScript().hardwareRules = true;
    std::ofstream(folder_.File("Zav.cfg")) << "[AVC]\nD3DMode=" << c.d3dMode << "\nAsyncDepth=2\nTargetBitrate=500\n";
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = 100;
    params.dwSrcHeight = 50;
    params.dwDstWidth = 640;
    params.dwDstHeight = 480;
    params.dwFrameRate = 172;
    ASSERT_EQ(StartEncoding(0, &params), S_OK) << Stat(1);
    EXPECT_EQ(fake_mfx::CallsOf(Fn::EncodeInit).at(0)->result, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM);
    EXPECT_EQ(Stat(1), "MFX_ERR_NONE");
    EXPECT_EQ(Stat(0), std::string(c.description) + ", target 905 kbit/s (asked 500)");
    ASSERT_EQ(EncodeOne(0), S_OK) << Stat(1);
    ASSERT_EQ(StopEncoding(0), S_OK) << Stat(1);
    int frames = 0;
    for (ENCODER_OUTPUT_FRAME out{}; GetFrame(0, &out) == S_OK; out = ENCODER_OUTPUT_FRAME{}, ++frames)
        EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
    EXPECT_EQ(frames, 1);

    // One frame a second more than the encoder runs is refused, with its status.
    params.dwFrameRate = 173;
    EXPECT_EQ(StartEncoding(0, &params), E_FAIL);
    EXPECT_EQ(Stat(1), "MFX_ERR_INVALID_VIDEO_PARAM");
}

INSTANTIATE_TEST_SUITE_P(Modes, HardwareStartShape, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& p) {
                             return "Mode" + std::to_string(p.param.d3dMode);
                         });
INSTANTIATE_TEST_SUITE_P(Mode2, Mode2Upload, ::testing::Values(kCases[1]),
                         [](const ::testing::TestParamInfo<ShapeCase>&) { return std::string("WriteBack"); });

}  // namespace
