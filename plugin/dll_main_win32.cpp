// Module start-up: the module keeps its own handle, from which the default
// settings path is derived. The host calls Uninit before it unloads us, so
// detach leaves the encoder alone; thread notifications stay on for the
// static runtime's sake.
#include <windows.h>

#include "plugin/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hModule = hInstance;
    }
    return TRUE;
}
