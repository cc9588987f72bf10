// The Direct3D 9Ex device of D3D mode 1 and its DXVA2 device manager.
#include "video_memory/d3d_devices.h"
#include "video_memory/win32/d3d9_objects.h"
#include "video_memory/win32/d3d_adapter_table.h"

// Creates the Direct3D 9Ex object, the device and the DXVA2 device manager in that order, each
// into its slot of this global. The frame allocator adds a device handle and video services to the
// same slots later. A creation step that fails returns at once and leaves the earlier slots
// filled, so they stay held until ReleaseD3D9Device runs.
ZAV_D3D9_OBJECTS g_d3d9;

namespace {

// Software vertex processing, multithreaded (the SDK shares the device),
// and the host's floating-point state left alone.
constexpr DWORD kBehaviourFlags =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
// 0x20 | 0x04 | 0x02, in the order the flags are listed.
static_assert(kBehaviourFlags == 0x26, "behaviour flags");

// The back buffer takes the window's client size: a client area of 1920 by 1080 gives 1920 by
// 1080. A rectangle left at zero gives 0 by 0, which Direct3D replaces with the client size in
// windowed mode.
D3DPRESENT_PARAMETERS PresentParameters(HWND window) {
    RECT client{};
    ZavGetClientRect(window, &client);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = static_cast<UINT>(client.right - client.left);
    params.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = TRUE;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_VIDEO;
    params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return params;
}

}  // namespace

mfxStatus CreateD3D9Device(mfxSession session, mfxHDL* deviceManager) {
    // Whichever window covers the screen's top-left corner serves as focus window and device
    // window.
    const HWND window = ZavWindowFromPoint(POINT{0, 0});

    const auto create9Ex = ZavBindDirect3DCreate9Ex();
    if (!create9Ex) return MFX_ERR_DEVICE_FAILED;
    if (FAILED(create9Ex(D3D_SDK_VERSION, &g_d3d9.pDirect3D)) || !g_d3d9.pDirect3D) return MFX_ERR_DEVICE_FAILED;

    D3DPRESENT_PARAMETERS params = PresentParameters(window);
    const UINT adapter = GetAdapterIndex(session);

    if (FAILED(g_d3d9.pDirect3D->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window, kBehaviourFlags, &params,
                                                nullptr, &g_d3d9.pDevice)) ||
        !g_d3d9.pDevice)
        return MFX_ERR_NULL_PTR;
    if (FAILED(g_d3d9.pDevice->ResetEx(&params, nullptr))) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (FAILED(g_d3d9.pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0, 0, 0), 1.0f, 0)))
        return MFX_ERR_UNDEFINED_BEHAVIOR;

    const auto createManager = ZavBindDXVA2CreateDirect3DDeviceManager9();
    if (!createManager) return MFX_ERR_NULL_PTR;
    UINT resetToken = 0;
    if (FAILED(createManager(&resetToken, &g_d3d9.pDeviceManager)) || !g_d3d9.pDeviceManager) return MFX_ERR_NULL_PTR;
    // The manager accepts a device only with the token from its own creation, and serves no
    // handles before this call.
    if (FAILED(g_d3d9.pDeviceManager->ResetDevice(g_d3d9.pDevice, resetToken))) return MFX_ERR_UNDEFINED_BEHAVIOR;

    // Lent without an added reference; the slot keeps ownership.
    if (deviceManager) *deviceManager = g_d3d9.pDeviceManager;
    return MFX_ERR_NONE;
}

// Drops the pointers without releasing anything or closing the handle.
void AbandonD3D9Device() { g_d3d9 = ZAV_D3D9_OBJECTS(); }

void ReleaseD3D9Device() {
    // The handle belongs to the manager, so it is closed before the manager is released.
    if (g_d3d9.pDeviceManager && g_d3d9.hDeviceHandle) g_d3d9.pDeviceManager->CloseDeviceHandle(g_d3d9.hDeviceHandle);
    g_d3d9.hDeviceHandle = nullptr;
    ReleaseSlot(g_d3d9.pDecoderService);
    ReleaseSlot(g_d3d9.pProcessorService);
    ReleaseSlot(g_d3d9.pDeviceManager);
    ReleaseSlot(g_d3d9.pDevice);
    ReleaseSlot(g_d3d9.pDirect3D);
}
