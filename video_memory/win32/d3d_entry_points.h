// The few operating-system entry points the Direct3D devices use. The four
// Direct3D functions are bound on first use, so the module imports none of
// d3d9.dll, dxva2.dll, d3d11.dll and dxgi.dll and still loads without them;
// each of these is loaded from the system folder only.
// Tests replace the table to hand the device logic substitute objects.
#ifndef ZAV_VIDEO_MEMORY_WIN32_D3D_ENTRY_POINTS_H
#define ZAV_VIDEO_MEMORY_WIN32_D3D_ENTRY_POINTS_H

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <d3d11.h>
#include <dxgi1_2.h>

struct ZAV_D3D_ENTRY_POINTS {
    HWND(WINAPI* pfnWindowFromPoint)(POINT point);
    BOOL(WINAPI* pfnGetClientRect)(HWND window, LPRECT rect);
    // Null from the binders when the library or the function is missing.
    HRESULT(WINAPI* pfnDirect3DCreate9Ex)(UINT sdkVersion, IDirect3D9Ex** direct3D);
    HRESULT(WINAPI* pfnDXVA2CreateDirect3DDeviceManager9)(UINT* resetToken, IDirect3DDeviceManager9** manager);
    PFN_D3D11_CREATE_DEVICE pfnD3D11CreateDevice;
    HRESULT(WINAPI* pfnCreateDXGIFactory)(REFIID riid, void** factory);
};

// Releases the one reference a module-wide slot holds and empties it.
template <typename T>
void ReleaseSlot(T*& slot) {
    if (slot) slot->Release();
    slot = nullptr;
}

// The entry points in use: the table set for tests, or else the system's,
// each Direct3D one looked up the first time it is asked for.
HWND ZavWindowFromPoint(POINT point);
BOOL ZavGetClientRect(HWND window, LPRECT rect);
decltype(ZAV_D3D_ENTRY_POINTS::pfnDirect3DCreate9Ex) ZavBindDirect3DCreate9Ex();
decltype(ZAV_D3D_ENTRY_POINTS::pfnDXVA2CreateDirect3DDeviceManager9) ZavBindDXVA2CreateDirect3DDeviceManager9();
PFN_D3D11_CREATE_DEVICE ZavBindD3D11CreateDevice();
decltype(ZAV_D3D_ENTRY_POINTS::pfnCreateDXGIFactory) ZavBindCreateDXGIFactory();

// Replaces the entry points (null: back to the system's). For tests.
void ZavSetD3DEntryPoints(const ZAV_D3D_ENTRY_POINTS* entryPoints);

#endif
