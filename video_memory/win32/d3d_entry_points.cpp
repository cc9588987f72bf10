#include "video_memory/win32/d3d_entry_points.h"

#include "platform/win32/system_library.h"

namespace {

const ZAV_D3D_ENTRY_POINTS* g_pOverride = nullptr;

// Looked up once per process; a library that is missing stays missing.
// From the system folder only, never a DLL of that name beside the host.
template <typename Fn>
Fn BindOnce(const wchar_t* library, const char* name) {
    HMODULE module = zav::platform::LoadSystemLibrary(library);
    if (!module) return nullptr;
    // The module stays loaded for the life of the process: its functions
    // are kept in statics.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void ZavSetD3DEntryPoints(const ZAV_D3D_ENTRY_POINTS* entryPoints) { g_pOverride = entryPoints; }

HWND ZavWindowFromPoint(POINT point) {
    if (g_pOverride) return g_pOverride->pfnWindowFromPoint ? g_pOverride->pfnWindowFromPoint(point) : nullptr;
    return WindowFromPoint(point);
}

BOOL ZavGetClientRect(HWND window, LPRECT rect) {
    if (g_pOverride) return g_pOverride->pfnGetClientRect ? g_pOverride->pfnGetClientRect(window, rect) : FALSE;
    return GetClientRect(window, rect);
}

decltype(ZAV_D3D_ENTRY_POINTS::pfnDirect3DCreate9Ex) ZavBindDirect3DCreate9Ex() {
    using Fn = decltype(ZAV_D3D_ENTRY_POINTS::pfnDirect3DCreate9Ex);
    if (g_pOverride) return g_pOverride->pfnDirect3DCreate9Ex;
    static const Fn fn = BindOnce<Fn>(L"d3d9.dll", "Direct3DCreate9Ex");
    return fn;
}

decltype(ZAV_D3D_ENTRY_POINTS::pfnDXVA2CreateDirect3DDeviceManager9) ZavBindDXVA2CreateDirect3DDeviceManager9() {
    using Fn = decltype(ZAV_D3D_ENTRY_POINTS::pfnDXVA2CreateDirect3DDeviceManager9);
    if (g_pOverride) return g_pOverride->pfnDXVA2CreateDirect3DDeviceManager9;
    static const Fn fn = BindOnce<Fn>(L"dxva2.dll", "DXVA2CreateDirect3DDeviceManager9");
    return fn;
}

PFN_D3D11_CREATE_DEVICE ZavBindD3D11CreateDevice() {
    if (g_pOverride) return g_pOverride->pfnD3D11CreateDevice;
    static const PFN_D3D11_CREATE_DEVICE fn = BindOnce<PFN_D3D11_CREATE_DEVICE>(L"d3d11.dll", "D3D11CreateDevice");
    return fn;
}

decltype(ZAV_D3D_ENTRY_POINTS::pfnCreateDXGIFactory) ZavBindCreateDXGIFactory() {
    using Fn = decltype(ZAV_D3D_ENTRY_POINTS::pfnCreateDXGIFactory);
    if (g_pOverride) return g_pOverride->pfnCreateDXGIFactory;
    static const Fn fn = BindOnce<Fn>(L"dxgi.dll", "CreateDXGIFactory");
    return fn;
}
