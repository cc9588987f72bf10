// Finds, on the running system, the folders the implementation library is
// looked for in.
#ifndef ZAV_PLATFORM_WIN32_MFX_BINDING_LOCATIONS_H
#define ZAV_PLATFORM_WIN32_MFX_BINDING_LOCATIONS_H

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {

// Folder of the module this binding is linked into (Zav.dll, or a test exe).
std::string FindModuleFolder();

// The runtimes the installers register: each subkey of
// Software\Intel\MediaSDK\Dispatch (current user first, then the machine)
// with a "Path" value naming the library file, and the ids and merit it is
// registered with; the search decides which entries count.
std::vector<DispatchEntry> FindDispatchEntries();

// The entries under one open Dispatch key, in key order.
std::vector<DispatchEntry> ReadDispatchEntries(HKEY dispatchKey);

// The present display devices, each with the runtime folders its driver
// names in its software key; none for a device whose key cannot be opened
// or read. cfgmgr32 is bound at run time, from the system folder.
std::vector<DisplayDevice> FindDisplayDevices();

// The runtime folders named in one adapter's software key:
// "DriverStorePathForVPL" (newer runtime), then "DriverStorePathForMediaSDK".
std::vector<std::string> ReadDriverStoreFolders(HKEY softwareKey);

SearchFolders FindSearchFolders();

}  // namespace zav::mfx_binding

#endif
