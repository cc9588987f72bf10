// Loading a Windows system DLL that the module binds by name (Direct3D,
// DXGI, DXVA2, the configuration manager) from the system folder alone.
#ifndef ZAV_PLATFORM_WIN32_SYSTEM_LIBRARY_H
#define ZAV_PLATFORM_WIN32_SYSTEM_LIBRARY_H

#include <windows.h>

#include <cwchar>

namespace zav::platform {

// A bare name would go the standard search, which starts in the host's
// folder and, for a file the system lacks, reaches the current folder and
// PATH: anyone who can write there could plant a d3d9.dll into the host.
// Systems without the search flags (before the 2011 loader update) refuse
// the flag; there the file is named by its full path in the system folder.
inline HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const size_t nameLength = std::wcslen(fileName);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, fileName, nameLength + 1);
    // The altered search makes the DLL's own dependencies come from its
    // folder, the system folder, as well.
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace zav::platform

#endif
