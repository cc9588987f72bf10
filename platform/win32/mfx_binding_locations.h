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

// Folders the runtime installer registers: each subkey of
// Software\Intel\MediaSDK\Dispatch (current user first, then the machine)
// with a "Path" value naming the library file or its folder.
std::vector<std::string> FindDispatchFolders();

// The runtime folder each display adapter's driver names in its software
// key: "DriverStorePathForVPL" (newer runtime), then
// "DriverStorePathForMediaSDK" (older). cfgmgr32 is bound at run time.
std::vector<std::string> FindDriverFolders();

// The runtime folders named in one adapter's software key, newer runtime first.
std::vector<std::string> ReadDriverStoreFolders(HKEY softwareKey);

SearchFolders FindSearchFolders();

}  // namespace zav::mfx_binding

#endif
