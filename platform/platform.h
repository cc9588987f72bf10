// The few operating-system services the core uses. Each platform folder
// (win32/, posix/) implements all of them; nothing else of the OS is called
// from the core.
#ifndef ZAV_PLATFORM_PLATFORM_H
#define ZAV_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// windows.h maps WriteProfileString to WriteProfileStringA by a macro, which
// would rename the function below wherever windows.h came first. Taking it in
// here, once, and dropping that macro keeps the name the same on every side.
#include <windows.h>
#undef WriteProfileString
#endif

namespace zav::platform {

// The version the operating system reports to this process.
struct OsVersion {
    uint32_t dwPlatformId;   // 2 is the NT family (VER_PLATFORM_WIN32_NT)
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
};
constexpr uint32_t kPlatformWin32Nt = 2;

// False when the version cannot be had; the record is then all zero.
bool GetOsVersion(OsVersion* version);

// Full path of the module given by its handle into buffer (zero-terminated).
// False when it does not fit or cannot be had; buffer then holds "".
bool GetModulePath(void* hModule, char* buffer, size_t size);

// Full path of the running process's executable, as GetModulePath.
bool GetProcessPath(char* buffer, size_t size);

// Whether a module of this file name is loaded in the process. Loads nothing.
bool IsModuleLoaded(const char* fileName);

void SleepMilliseconds(uint32_t milliseconds);
// Milliseconds on a monotonic clock, wrapping at 32 bits.
uint32_t MonotonicMilliseconds();

// Profile-file access with the Windows profile functions' behaviour: section
// and key names without regard to case, values read as GetPrivateProfileInt
// reads them, the file created on first write, other lines kept.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);
void WriteProfileString(const char* section, const char* key, const char* value, const char* path);

}  // namespace zav::platform

#endif
