/*
 * Answers the window lookups and the creation calls for Direct3D 9Ex and the DXVA2 device manager
 * from one FakeD3D9World. EntryPoints points the file-wide pointer at its world, so it has to come
 * before the first call through the table. Objects go out as counted references to the world's
 * members, and AllReleased checks those counts once the code under test is done.
 */
#include "fake_d3d9.h"

namespace {

FakeD3D9World* g_pWorld = nullptr;

HWND WINAPI FakeWindowFromPoint(POINT point) {
    g_pWorld->windowPoint = point;
    return g_pWorld->window;
}

BOOL WINAPI FakeGetClientRect(HWND window, LPRECT rect) {
    // Only the world's own window has a client area; another handle gets FALSE and leaves rect
    // untouched.
    if (window != g_pWorld->window) return FALSE;
    *rect = g_pWorld->client;
    return TRUE;
}

HRESULT WINAPI FakeDirect3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
    g_pWorld->sdkVersion = sdkVersion;
    ++g_pWorld->create9ExCalls;
    // A failure leaves out alone; create9ExGivesObject set to false instead gives S_OK with a null
    // object.
    if (FAILED(g_pWorld->create9ExResult)) return g_pWorld->create9ExResult;
    *out = g_pWorld->create9ExGivesObject ? g_pWorld->direct3D.GiveOut<IDirect3D9Ex>() : nullptr;
    return S_OK;
}

HRESULT WINAPI FakeCreateManager(UINT* token, IDirect3DDeviceManager9** out) {
    ++g_pWorld->createManagerCalls;
    if (FAILED(g_pWorld->createManagerResult)) return g_pWorld->createManagerResult;
    *token = g_pWorld->resetToken;
    *out = g_pWorld->manager.GiveOut<IDirect3DDeviceManager9>();
    return S_OK;
}

}  // namespace

ZAV_D3D_ENTRY_POINTS FakeD3D9World::EntryPoints() {
    g_pWorld = this;
    ZAV_D3D_ENTRY_POINTS table{};
    table.pfnWindowFromPoint = FakeWindowFromPoint;
    table.pfnGetClientRect = FakeGetClientRect;
    // A cleared have flag leaves a null entry, as if the function could not be found.
    table.pfnDirect3DCreate9Ex = haveCreate9Ex ? FakeDirect3DCreate9Ex : nullptr;
    table.pfnDXVA2CreateDirect3DDeviceManager9 = haveCreateManager ? FakeCreateManager : nullptr;
    return table;
}

bool FakeD3D9World::AllReleased() const {
    bool released = direct3D.refs() == 0 && direct3D.device.refs() == 0 && manager.refs() == 0 &&
                    manager.decoder.refs() == 0 && manager.processor.refs() == 0;
    int over = direct3D.overReleases() + direct3D.device.overReleases() + manager.overReleases() +
               manager.decoder.overReleases() + manager.processor.overReleases();
    for (const auto& s : manager.decoder.made_) {
        released = released && s->refs() == 0;
        over += s->overReleases();
    }
    for (const auto& s : manager.processor.made_) {
        released = released && s->refs() == 0;
        over += s->overReleases();
    }
    return released && over == 0;
}
