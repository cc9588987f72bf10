// A whole session start through the exports in both hardware modes, against
// the scripted fake SDK but with Wine's real Direct3D devices. Wine makes no
// surfaces of the kind the encoder asks for in either mode (DXVA2 decoder
// targets, Direct3D 11 NV12 textures), so each start gets as far as the
// encoder input pool and must then fail cleanly and release every object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_mfx/fake_mfx.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d9_objects.h"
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
        folder = std::filesystem::temp_directory_path() /
                 ("zav_d3d_session_" + std::to_string(GetParam().d3dMode));
        std::filesystem::create_directories(folder);
        const std::string config = (folder / "Zav.cfg").string();
        std::ofstream(config) << "[AVC]\nD3DMode=" << GetParam().d3dMode << "\nAsyncDepth=2\n";
        ASSERT_EQ(Init(config.c_str()), S_OK);
    }
    void TearDown() override {
        Uninit();  // harmless after the test's own
        fake_mfx::GetScript().onCall = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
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
    std::filesystem::path folder;
};

TEST_P(HardwareSessionOnWine, HandsTheDeviceOverThenFailsAtTheEncoderPoolAndReleasesEverything) {
    // An extra reference on the device, taken when it is handed to the SDK,
    // shows at the end whether anything still holds it.
    IUnknown* device = nullptr;
    fake_mfx::GetScript().onCall = [&](fake_mfx::Fn fn) {
        if (fn != fake_mfx::Fn::SetHandle || device) return;
        device = GetParam().d3dMode == 1 ? static_cast<IUnknown*>(g_d3d9.pDevice) : g_d3d11.pDevice;
        if (device) device->AddRef();
    };

    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = 320;
    params.dwSrcHeight = params.dwDstHeight = 240;
    params.dwFrameRate = 30;
    EXPECT_EQ(StartEncoding(0, &params), E_FAIL);
    EXPECT_EQ(LastStatus(), "MFX_ERR_MEMORY_ALLOC");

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
    EXPECT_EQ(g_d3d9.pDirect3D, nullptr);
    EXPECT_EQ(g_d3d9.pDeviceManager, nullptr);
    EXPECT_EQ(g_d3d9.pProcessorService, nullptr);
    EXPECT_EQ(g_d3d11.pDevice, nullptr);
    EXPECT_EQ(g_d3d11.pFactory, nullptr);
    // The VPP input pool was made and freed: nothing holds the device any more.
    EXPECT_EQ(device->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, HardwareSessionOnWine,
                         ::testing::Values(ModeCase{1, MFX_HANDLE_D3D9_DEVICE_MANAGER},
                                           ModeCase{2, MFX_HANDLE_D3D11_DEVICE}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                             return "Mode" + std::to_string(p.param.d3dMode);
                         });

}  // namespace
