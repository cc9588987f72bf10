// Direct3D bound on first use, run with Wine's Direct3D DLLs disabled: the
// program still starts, and each mode fails with the status of the step
// whose function is missing. Built twice: all four DLLs missing, or only
// dxva2.dll (ZAV_ONLY_DXVA2_MISSING).
#include <gtest/gtest.h>

#include "fake_mfx/fake_mfx.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d9_objects.h"

namespace {

#ifdef ZAV_ONLY_DXVA2_MISSING
TEST(MissingDxva2, Mode1FailsAtTheDeviceManagerAndMode2Works) {
    fake_mfx::Reset();
    ZavSetD3DEntryPoints(nullptr);
    mfxHDL handle = reinterpret_cast<mfxHDL>(1);
    ASSERT_EQ(LoadLibraryA("dxva2.dll"), nullptr) << "dxva2.dll is expected to be disabled";
    EXPECT_EQ(CreateD3D9Device(nullptr, &handle), MFX_ERR_NULL_PTR);
    // What was made before the missing step waits for the release.
    IDirect3DDevice9Ex* device = g_d3d9.pDevice;
    ASSERT_NE(device, nullptr);
    device->AddRef();
    ReleaseD3D9Device();
    EXPECT_EQ(g_d3d9.pDirect3D, nullptr);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(CreateD3D11Device(nullptr, &handle), MFX_ERR_NONE);
    ReleaseD3D11Device();
}
#else
TEST(MissingDirect3D, BothModesFailAsWithoutADevice) {
    fake_mfx::Reset();
    ZavSetD3DEntryPoints(nullptr);
    mfxHDL handle = reinterpret_cast<mfxHDL>(1);
    ASSERT_EQ(LoadLibraryA("d3d9.dll"), nullptr) << "d3d9.dll is expected to be disabled";
    EXPECT_EQ(CreateD3D9Device(nullptr, &handle), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(g_d3d9.pDirect3D, nullptr);
    ReleaseD3D9Device();
    EXPECT_EQ(CreateD3D11Device(nullptr, &handle), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(g_d3d11.pFactory, nullptr);
    ReleaseD3D11Device();
}
#endif

}  // namespace
