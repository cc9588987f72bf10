// Whole sessions through the exports in both hardware modes, against the
// scripted fake SDK but with Wine's real Direct3D devices. Wine makes no
// surfaces of the kind the encoder asks for by default in either mode (DXVA2
// decoder targets; with wined3d, Direct3D 11 NV12 render targets), so those
// starts get as far as the encoder input pool and must then fail cleanly and
// release every object; with processor targets asked for, mode 1 runs a
// whole recording. DXVK makes the NV12 render targets: there mode 2 starts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_mfx/fake_mfx.h"
#include "temp_folder.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d9_objects.h"
#include "wine_d3d11.h"
#include "zav/zav.h"

namespace {

struct ModeCase {
    int d3dMode;
    mfxHandleType handleType;
};

class HardwareSessionOnWine : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        fake_mfx::Reset();
        ZavSetD3DEntryPoints(nullptr);
        // A fresh folder per test: ctest runs these side by side.
        const std::string config = folder.File("Zav.cfg");
        std::ofstream(config) << "[AVC]\nD3DMode=" << GetParam().d3dMode << "\nAsyncDepth=2\n";
        ASSERT_EQ(Init(config.c_str()), S_OK);
    }
    void TearDown() override {
        Uninit();  // harmless after the test's own
        fake_mfx::GetScript().onCall = nullptr;
    }
    static std::string LastStatus() {
        char text[ZAV_TEXT_SIZE] = {};
        ENCODER_STAT stat{};
        stat.dwType = 1;
        stat.lpBuffer = text;
        stat.dwBufferSize = sizeof text;
        EXPECT_EQ(GetEncoderStat(0, &stat), S_OK);
        return text;
    }
    TempFolder folder;
};

// Takes a reference on the device when it is handed to the SDK; an extra
// reference shows at the end whether anything still holds the device.
void WatchDevice(int d3dMode, IUnknown** device) {
    fake_mfx::GetScript().onCall = [d3dMode, device](fake_mfx::Fn fn) {
        if (fn != fake_mfx::Fn::SetHandle || *device) return;
        *device = d3dMode == 1 ? static_cast<IUnknown*>(g_d3d9.pDevice) : g_d3d11.pDevice;
        if (*device) (*device)->AddRef();
    };
}

void ExpectNoDirect3DObjectLeft() {
    EXPECT_EQ(g_d3d9.pDirect3D, nullptr);
    EXPECT_EQ(g_d3d9.pDevice, nullptr);
    EXPECT_EQ(g_d3d9.pDeviceManager, nullptr);
    EXPECT_EQ(g_d3d9.hDeviceHandle, nullptr);
    EXPECT_EQ(g_d3d9.pDecoderService, nullptr);
    EXPECT_EQ(g_d3d9.pProcessorService, nullptr);
    EXPECT_EQ(g_d3d11.pDeviceContext, nullptr);
    EXPECT_EQ(g_d3d11.pDevice, nullptr);
    EXPECT_EQ(g_d3d11.pAdapter, nullptr);
    EXPECT_EQ(g_d3d11.pFactory, nullptr);
}

TEST_P(HardwareSessionOnWine, HandsTheDeviceOverThenFailsAtTheEncoderPoolAndReleasesEverything) {
    IUnknown* device = nullptr;
    WatchDevice(GetParam().d3dMode, &device);
    const bool poolMade = GetParam().d3dMode == 2 && WineD3D11IsDxvk();

    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = 320;
    params.dwSrcHeight = params.dwDstHeight = 240;
    params.dwFrameRate = 30;
    EXPECT_EQ(StartEncoding(0, &params), poolMade ? S_OK : E_FAIL);
    EXPECT_EQ(LastStatus(), poolMade ? "MFX_ERR_NONE" : "MFX_ERR_MEMORY_ALLOC");

    const auto handles = fake_mfx::CallsOf(fake_mfx::Fn::SetHandle);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0]->handleType, GetParam().handleType);
    if (GetParam().d3dMode == 1)
        EXPECT_EQ(handles[0]->handle, static_cast<mfxHDL>(g_d3d9.pDeviceManager));
    else
        EXPECT_EQ(handles[0]->handle, static_cast<mfxHDL>(g_d3d11.pDevice));
    EXPECT_EQ(fake_mfx::CountOf(fake_mfx::Fn::SetFrameAllocator), 1u);
    ASSERT_NE(device, nullptr);

    StopEncoding(0);
    EXPECT_EQ(Uninit(), S_OK);
    EXPECT_EQ(fake_mfx::GetState().openSessions, 0);
    ExpectNoDirect3DObjectLeft();
    // The pools made were freed: nothing holds the device any more.
    EXPECT_EQ(device->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, HardwareSessionOnWine,
                         ::testing::Values(ModeCase{1, MFX_HANDLE_D3D9_DEVICE_MANAGER},
                                           ModeCase{2, MFX_HANDLE_D3D11_DEVICE}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                             return "Mode" + std::to_string(p.param.d3dMode);
                         });

class Mode1RecordingOnWine : public HardwareSessionOnWine {};

TEST_P(Mode1RecordingOnWine, HostFramesReachVppThroughDirect3D9SurfacesAndEverythingIsReleased) {
    fake_mfx::GetScript().encodeType = static_cast<mfxU16>(
        MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_EXTERNAL_FRAME);
    IUnknown* device = nullptr;
    WatchDevice(1, &device);

    constexpr int kWidth = 64, kHeight = 32;
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = kWidth;
    params.dwSrcHeight = params.dwDstHeight = kHeight;
    params.dwFrameRate = 30;
    ASSERT_EQ(StartEncoding(0, &params), S_OK) << LastStatus();
    ASSERT_NE(device, nullptr);

    int delivered = 0;
    auto fetch = [&delivered] {
        for (ENCODER_OUTPUT_FRAME out{}; GetFrame(0, &out) == S_OK; out = ENCODER_OUTPUT_FRAME{}) {
            ++delivered;
            EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
        }
    };
    for (int f = 0; f < 3; ++f) {
        // 24-bit bottom-up rows; VPP must see them top-down, widened to 32 bits.
        std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 3 * kHeight);
        std::vector<uint8_t> expected;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* pixel = &rows[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 3];
                for (int k = 0; k < 3; ++k) {
                    pixel[k] = static_cast<uint8_t>(f * 50 + y * 5 + x * 3 + k);
                    expected.push_back(pixel[k]);
                }
                expected.push_back(0);
            }
        ENCODER_INPUT_FRAME frame{};
        frame.qwTimestamp = static_cast<uint64_t>(f) * 33333;
        frame.dwFourCC = ZAV_FOURCC_RGB3;
        frame.dwWidth = kWidth;
        frame.dwHeight = kHeight;
        frame.lpData = rows.data();
        ASSERT_EQ(Encode(0, &frame), S_OK) << LastStatus();
        const auto vpp = fake_mfx::CallsOf(fake_mfx::Fn::VppRunFrameAsync);
        ASSERT_FALSE(vpp.empty());
        EXPECT_EQ(vpp.back()->pixels, expected) << "frame " << f;
        fetch();
    }
    EXPECT_EQ(StopEncoding(0), S_OK) << LastStatus();
    fetch();
    EXPECT_EQ(delivered, 3);

    EXPECT_EQ(Uninit(), S_OK);
    EXPECT_EQ(fake_mfx::GetState().openSessions, 0);
    ExpectNoDirect3DObjectLeft();
    EXPECT_EQ(device->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Mode1, Mode1RecordingOnWine, ::testing::Values(ModeCase{1, MFX_HANDLE_D3D9_DEVICE_MANAGER}),
                         [](const ::testing::TestParamInfo<ModeCase>&) { return std::string("ProcessorTargets"); });

}  // namespace
