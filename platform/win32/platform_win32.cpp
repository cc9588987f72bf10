// The Windows side of the platform layer: thin calls into kernel32.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>

namespace zav::platform {

bool GetOsVersion(OsVersion* version) {
    if (version == nullptr) return false;
    *version = OsVersion{0, 0, 0};
    // The ANSI record, 148 bytes: the size field tells the system which
    // record it is given.
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof(info));
    static_assert(sizeof(OSVERSIONINFOA) == 148, "ANSI version record");
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
    if (!ok) return false;
    version->dwPlatformId = info.dwPlatformId;
    version->dwMajorVersion = info.dwMajorVersion;
    version->dwMinorVersion = info.dwMinorVersion;
    return true;
}

bool GetModulePath(void* hModule, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(hModule), buffer, capacity);
    // A path that fills the buffer was cut (and on older systems is not even
    // terminated): a cut path would name some other file.
    if (length == 0 || length >= capacity || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool GetProcessPath(char* buffer, size_t size) {
    return GetModulePath(nullptr, buffer, size);
}

bool IsModuleLoaded(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return false;
    return GetModuleHandleA(fileName) != nullptr;
}

void SleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

// GetTickCount, not GetTickCount64: the module still loads on Windows XP, and
// the retry loops only take differences, which survive the wrap.
uint32_t MonotonicMilliseconds() { return GetTickCount(); }

// An empty path would make the profile functions fall back to a file in the
// Windows folder; with no settings file there is nothing to read or write.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return defaultValue;
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, path));
}

void WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr || path[0] == '\0') return;
    WritePrivateProfileStringA(section, key, value, path);
}

}  // namespace zav::platform
