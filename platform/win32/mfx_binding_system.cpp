#include "platform/win32/mfx_binding_system.h"

#include <windows.h>
#include <d3d9.h>
#include <dxgi.h>

#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/system_library.h"

namespace zav::mfx_binding {

namespace {

const BindingSystem kSystem = {ListSystemAdapters, FindDisplayDevices, LoadLibraryExW, GetSystemDirectoryW};
const BindingSystem* g_pOverride = nullptr;
const AdapterApis* g_pApisOverride = nullptr;

// Looked up once per process; the library stays loaded, as the Direct3D
// libraries of the devices do.
template <typename Fn>
Fn BindSystemFunction(const wchar_t* library, const char* name) {
    HMODULE module = zav::platform::LoadSystemLibrary(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Owns one COM reference and releases it on every way out, including a push_back that throws.
// Copying is deleted because two owners would release the same reference twice.
template <typename T>
struct ComReference {
    T* pointer = nullptr;
    ComReference() = default;
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    ~ComReference() {
        if (pointer != nullptr) pointer->Release();
    }
};

// Each library is loaded only when its list is asked for: a loaded d3d9.dll
// is itself a fact the plug-in reports on.
decltype(AdapterApis::createDxgiFactory1) BoundCreateDxgiFactory1() {
    if (g_pApisOverride != nullptr) return g_pApisOverride->createDxgiFactory1;
    // The static keeps a null result too, so a failed lookup is not tried again in this process.
    static const auto create =
        BindSystemFunction<decltype(AdapterApis::createDxgiFactory1)>(L"dxgi.dll", "CreateDXGIFactory1");
    return create;
}

decltype(AdapterApis::direct3DCreate9) BoundDirect3DCreate9() {
    if (g_pApisOverride != nullptr) return g_pApisOverride->direct3DCreate9;
    static const auto create =
        BindSystemFunction<decltype(AdapterApis::direct3DCreate9)>(L"d3d9.dll", "Direct3DCreate9");
    return create;
}

bool ListDxgiAdapters(AdapterList* adapters) {
    const auto create = BoundCreateDxgiFactory1();
    if (create == nullptr) return false;
    ComReference<IDXGIFactory1> factory;
    if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory.pointer))) ||
        factory.pointer == nullptr)
        return false;
    for (UINT index = 0;; ++index) {
        ComReference<IDXGIAdapter1> adapter;
        const HRESULT result = factory.pointer->EnumAdapters1(index, &adapter.pointer);
        // Only this code marks the end: with two adapters, index 2 returns it. Any other failure
        // rejects the list, since skipping an adapter would shift the position of those after it.
        if (result == DXGI_ERROR_NOT_FOUND) return true;
        if (FAILED(result) || adapter.pointer == nullptr) return false;
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter.pointer->GetDesc1(&desc))) return false;
        adapters->push_back({desc.VendorId, desc.DeviceId});
    }
}

bool ListDirect3D9Adapters(AdapterList* adapters) {
    const auto create = BoundDirect3DCreate9();
    if (create == nullptr) return false;
    ComReference<IDirect3D9> direct3D;
    direct3D.pointer = create(D3D_SDK_VERSION);
    if (direct3D.pointer == nullptr) return false;
    const UINT count = direct3D.pointer->GetAdapterCount();
    for (UINT index = 0; index < count; ++index) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (FAILED(direct3D.pointer->GetAdapterIdentifier(index, 0, &identifier))) return false;
        adapters->push_back({identifier.VendorId, identifier.DeviceId});
    }
    return true;
}

}  // namespace

const BindingSystem& CurrentSystem() { return g_pOverride != nullptr ? *g_pOverride : kSystem; }

void SetBindingSystem(const BindingSystem* system) { g_pOverride = system; }

void SetAdapterApis(const AdapterApis* apis) { g_pApisOverride = apis; }

bool ListSystemAdapters(AdapterNumbering numbering, AdapterList* adapters) {
    adapters->clear();
    const bool listed =
        numbering == AdapterNumbering::Direct3D9 ? ListDirect3D9Adapters(adapters) : ListDxgiAdapters(adapters);
    // If adapter 0 was read and adapter 1 failed, the partial list is dropped, so false always
    // comes with an empty list.
    if (!listed) adapters->clear();
    return listed;
}

}  // namespace zav::mfx_binding
