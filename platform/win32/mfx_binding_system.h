// The facts about the machine that the binding's search rests on, behind
// operations tests can replace.
#ifndef ZAV_PLATFORM_WIN32_MFX_BINDING_SYSTEM_H
#define ZAV_PLATFORM_WIN32_MFX_BINDING_SYSTEM_H

#include <windows.h>
#include <d3d9.h>

#include <vector>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {

struct BindingSystem {
    // Every adapter of the numbering, in index order; false where no list
    // can be had.
    bool (*listAdapters)(AdapterNumbering numbering, AdapterList* adapters);
    // The present display devices with the runtime folders their drivers name.
    std::vector<DisplayDevice> (*listDisplayDevices)();
    // LoadLibraryExW; null in a test table: the system's. Older systems
    // refuse the LOAD_LIBRARY_SEARCH_* flags with ERROR_INVALID_PARAMETER.
    HMODULE(WINAPI* loadLibrary)(const wchar_t* path, HANDLE reserved, DWORD flags);
    // GetSystemDirectoryW; null in a test table: the system's.
    UINT(WINAPI* systemFolder)(wchar_t* buffer, UINT size);
};

// The operations in use: the table set for tests, or else the system's.
const BindingSystem& CurrentSystem();

// Replaces the operations (null: back to the system's). For tests.
void SetBindingSystem(const BindingSystem* system);

// The system's adapter lists, each read through its own interface: the
// Direct3D 9 numbering from Direct3D 9, the DXGI numbering from DXGI.
bool ListSystemAdapters(AdapterNumbering numbering, AdapterList* adapters);

// The functions the system's adapter lists are read through; null where the
// library or the function is missing. The system's come from d3d9.dll and
// dxgi.dll in the system folder, each bound the first time its list is
// needed, so the module imports neither.
struct AdapterApis {
    IDirect3D9*(WINAPI* direct3DCreate9)(UINT sdkVersion);
    HRESULT(WINAPI* createDxgiFactory1)(REFIID riid, void** factory);
};

// Replaces the functions ListSystemAdapters calls (null: back to the
// system's). For tests.
void SetAdapterApis(const AdapterApis* apis);

}  // namespace zav::mfx_binding

#endif
