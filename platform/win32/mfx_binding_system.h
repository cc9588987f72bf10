// The facts about the machine that the binding's search rests on, behind
// operations tests can replace.
#ifndef ZAV_PLATFORM_WIN32_MFX_BINDING_SYSTEM_H
#define ZAV_PLATFORM_WIN32_MFX_BINDING_SYSTEM_H

#include <vector>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {

struct BindingSystem {
    // Every adapter of the numbering, in index order; false where no list
    // can be had.
    bool (*listAdapters)(AdapterNumbering numbering, AdapterList* adapters);
    // The present display devices with the runtime folders their drivers name.
    std::vector<DisplayDevice> (*listDisplayDevices)();
};

// The operations in use: the table set for tests, or else the system's.
const BindingSystem& CurrentSystem();

// Replaces the operations (null: back to the system's). For tests.
void SetBindingSystem(const BindingSystem* system);

// The system's adapter lists, from DXGI or Direct3D 9, each bound the first
// time it is needed so the module imports neither.
bool ListSystemAdapters(AdapterNumbering numbering, AdapterList* adapters);

}  // namespace zav::mfx_binding

#endif
