// The Direct3D 11 device of D3D mode 2 on the adapter the session runs on.
#include "video_memory/d3d_devices.h"
#include "video_memory/win32/d3d11_objects.h"
#include "video_memory/win32/d3d_adapter_table.h"

ZAV_D3D11_OBJECTS g_d3d11;

namespace {

const D3D_FEATURE_LEVEL kFeatureLevels[] = {
    D3D_FEATURE_LEVEL_11_1,
    D3D_FEATURE_LEVEL_11_0,
    D3D_FEATURE_LEVEL_10_1,
    D3D_FEATURE_LEVEL_10_0,
};

// Creates the factory into its slot and gives the adapter that the session's
// implementation runs on (one reference), or null.
IDXGIAdapter* GetDXGIAdapter(mfxSession session) {
    const UINT index = GetAdapterIndex(session);
    const auto createFactory = ZavBindCreateDXGIFactory();
    if (!createFactory) return nullptr;
    if (FAILED(createFactory(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&g_d3d11.pFactory))) ||
        !g_d3d11.pFactory) {
        g_d3d11.pFactory = nullptr;
        return nullptr;
    }
    IDXGIAdapter* adapter = nullptr;
    if (FAILED(g_d3d11.pFactory->EnumAdapters(index, &adapter))) return nullptr;
    return adapter;
}

}  // namespace

mfxStatus CreateD3D11Device(mfxSession session, mfxHDL* device) {
    g_d3d11.pAdapter = GetDXGIAdapter(session);
    if (!g_d3d11.pAdapter) return MFX_ERR_DEVICE_FAILED;

    const auto createDevice = ZavBindD3D11CreateDevice();
    if (!createDevice) return MFX_ERR_DEVICE_FAILED;
    D3D_FEATURE_LEVEL obtained{};
    if (FAILED(createDevice(g_d3d11.pAdapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, kFeatureLevels,
                            ARRAYSIZE(kFeatureLevels), D3D11_SDK_VERSION, &g_d3d11.pDevice, &obtained,
                            &g_d3d11.pDeviceContext)) ||
        !g_d3d11.pDevice || !g_d3d11.pDeviceContext)
        return MFX_ERR_DEVICE_FAILED;

    // The SDK uses the immediate context from its own threads as well.
    ID3D10Multithread* multithread = nullptr;
    if (FAILED(g_d3d11.pDeviceContext->QueryInterface(__uuidof(ID3D10Multithread),
                                                      reinterpret_cast<void**>(&multithread))) ||
        !multithread)
        return MFX_ERR_DEVICE_FAILED;
    multithread->SetMultithreadProtected(TRUE);
    multithread->Release();

    if (device) *device = g_d3d11.pDevice;
    return MFX_ERR_NONE;
}

void AbandonD3D11Device() { g_d3d11 = ZAV_D3D11_OBJECTS(); }

void ReleaseD3D11Device() {
    ReleaseSlot(g_d3d11.pDeviceContext);
    ReleaseSlot(g_d3d11.pDevice);
    ReleaseSlot(g_d3d11.pAdapter);
    ReleaseSlot(g_d3d11.pFactory);
}
