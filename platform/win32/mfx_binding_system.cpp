#include "platform/win32/mfx_binding_system.h"

#include <windows.h>
#include <d3d9.h>
#include <dxgi.h>

#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/mfx_binding_session.h"

namespace zav::mfx_binding {

namespace {

const BindingSystem kSystem = {ListSystemAdapters, FindDisplayDevices};
const BindingSystem* g_pOverride = nullptr;

// Looked up once per process; the library stays loaded, as the Direct3D
// libraries of the devices do.
template <typename Fn>
Fn BindSystemFunction(const char* library, const char* name) {
    HMODULE module = LoadLibraryAt(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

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

bool ListDxgiAdapters(AdapterList* adapters) {
    using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
    static const CreateFactory create = BindSystemFunction<CreateFactory>("dxgi.dll", "CreateDXGIFactory1");
    if (create == nullptr) return false;
    ComReference<IDXGIFactory1> factory;
    if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory.pointer))) ||
        factory.pointer == nullptr)
        return false;
    for (UINT index = 0;; ++index) {
        ComReference<IDXGIAdapter1> adapter;
        const HRESULT result = factory.pointer->EnumAdapters1(index, &adapter.pointer);
        if (result == DXGI_ERROR_NOT_FOUND) return true;
        if (FAILED(result) || adapter.pointer == nullptr) return false;
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter.pointer->GetDesc1(&desc))) return false;
        adapters->push_back({desc.VendorId, desc.DeviceId});
    }
}

bool ListDirect3D9Adapters(AdapterList* adapters) {
    using Create9 = IDirect3D9*(WINAPI*)(UINT);
    static const Create9 create = BindSystemFunction<Create9>("d3d9.dll", "Direct3DCreate9");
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

bool ListSystemAdapters(AdapterNumbering numbering, AdapterList* adapters) {
    adapters->clear();
    const bool listed =
        numbering == AdapterNumbering::Direct3D9 ? ListDirect3D9Adapters(adapters) : ListDxgiAdapters(adapters);
    if (!listed) adapters->clear();
    return listed;
}

}  // namespace zav::mfx_binding
