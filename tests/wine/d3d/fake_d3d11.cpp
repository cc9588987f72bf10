/*
 * Answers the DXGI factory and Direct3D 11 device creation calls from the members of one
 * FakeD3D11World, and holds the Map fake and the final reference check. The entry points are plain
 * functions without a context argument, so they find their world through a file-wide pointer that
 * EntryPoints sets. EntryPoints therefore has to run before a function of its table is called, and
 * the world has to outlive those calls. Arguments are recorded before a scripted failure is
 * returned, so a test can inspect a refused call too.
 */
#include "fake_d3d11.h"

namespace {

// Null until EntryPoints runs, and used below without a check. With two worlds, the one whose
// EntryPoints ran last gets the calls.
FakeD3D11World* g_pWorld = nullptr;

HRESULT WINAPI FakeCreateDXGIFactory(REFIID riid, void** out) {
    g_pWorld->factoryIid = riid;
    ++g_pWorld->factoryCalls;
    if (FAILED(g_pWorld->factoryResult)) return g_pWorld->factoryResult;
    *out = g_pWorld->factory.GiveOut<IDXGIFactory2>();
    return S_OK;
}

HRESULT WINAPI FakeD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                                     const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                     ID3D11Device** device, D3D_FEATURE_LEVEL* obtained,
                                     ID3D11DeviceContext** context) {
    FakeD3D11World& w = *g_pWorld;
    ++w.createDeviceCalls;
    w.deviceAdapter = adapter;
    w.driverType = type;
    w.software = software;
    w.flags = flags;
    // Copied, because the caller's array may be gone by the time the test looks.
    w.levels.assign(levels, levels + levelCount);
    w.sdkVersion = sdkVersion;
    if (FAILED(w.createDeviceResult)) return w.createDeviceResult;
    // Each out pointer may be null; a reference is counted just for the objects the caller asked
    // for.
    if (device) *device = w.device.GiveOut<ID3D11Device>();
    if (context) *context = w.context.GiveOut<ID3D11DeviceContext>();
    if (obtained) *obtained = w.levelObtained;
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE FakeContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                           D3D11_MAPPED_SUBRESOURCE* mapped) {
    ++mapCalls;
    HRESULT result = mapResultOnceUsedUp;
    // A texture that stays drawn for a long time is asked tens of thousands
    // of times: those calls are counted, not each recorded.
    if (mapResults.empty() && result == DXGI_ERROR_WAS_STILL_DRAWING && mapCalls > 16) return result;
    // With a fallback of still drawing and no scripted results left, calls 1 to 16 get here and
    // call 17 has already returned.
    ContextCall call;
    call.what = "map";
    call.first = resource;
    call.subresource = subresource;
    call.mapType = type;
    call.mapFlags = flags;
    calls.push_back(call);
    // Scripted results go first: with still drawing and S_OK queued, the first call is refused,
    // the second maps and the third gets mapResultOnceUsedUp.
    if (!mapResults.empty()) {
        result = mapResults.front();
        mapResults.pop_front();
    }
    // Compares with S_OK rather than using FAILED, so another success code also ends here with
    // mapped left untouched.
    if (result != S_OK) return result;
    FakeStorage* storage = m_pDevice->StorageOf(resource);
    if (!storage) return E_INVALIDARG;
    // As Direct3D 11: a map needs the CPU access the resource was made with.
    UINT needed = 0;
    // Read needs the read flag, read-write needs both, and the write types need the write flag. A
    // staging texture made with 0x30000 has both and passes for each type.
    if (type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE) needed |= D3D11_CPU_ACCESS_READ;
    if (type != D3D11_MAP_READ) needed |= D3D11_CPU_ACCESS_WRITE;
    if ((storage->cpuAccess & needed) != needed) return E_INVALIDARG;
    mapped->pData = storage->bytes.data();
    mapped->RowPitch = storage->rowPitch;
    mapped->DepthPitch = 0;
    return S_OK;
}

// The have flags are read here, so set them before this call; the scripted results are read at
// each later call.
ZAV_D3D_ENTRY_POINTS FakeD3D11World::EntryPoints() {
    g_pWorld = this;
    ZAV_D3D_ENTRY_POINTS table{};
    table.pfnCreateDXGIFactory = haveCreateFactory ? FakeCreateDXGIFactory : nullptr;
    table.pfnD3D11CreateDevice = haveCreateDevice ? FakeD3D11CreateDevice : nullptr;
    return table;
}

// Checks both numbers because Release at zero leaves the count at zero: a second release shows up
// only in overReleases.
bool FakeD3D11World::AllReleased() const {
    bool released = factory.refs() == 0 && factory.adapter.refs() == 0 && device.refs() == 0 &&
                    context.refs() == 0 && context.multithread.refs() == 0;
    int over = factory.overReleases() + factory.adapter.overReleases() + device.overReleases() +
               context.overReleases() + context.multithread.overReleases();
    for (const auto& t : device.textures) {
        released = released && t->refs() == 0;
        over += t->overReleases();
    }
    for (const auto& b : device.buffers) {
        released = released && b->refs() == 0;
        over += b->overReleases();
    }
    return released && over == 0;
}
