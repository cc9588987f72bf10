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

// Paths inside the module are UTF-8, so that a folder name in any script
// survives on every platform; the Windows side converts at each system call.
// A path the system allows has at most 259 UTF-16 units, each of which takes
// at most three bytes of UTF-8: this buffer holds any of them.
constexpr size_t kPathBufferSize = 3 * 259 + 1;

// The version the operating system reports to this process.
struct OsVersion {
    uint32_t dwPlatformId;   // 2 is the NT family (VER_PLATFORM_WIN32_NT)
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
};
constexpr uint32_t kPlatformWin32Nt = 2;

// False when the version cannot be had; the record is then all zero.
bool GetOsVersion(OsVersion* version);

// Full path (UTF-8) of the module given by its handle into buffer
// (zero-terminated). False when it does not fit or cannot be had; buffer then
// holds "".
bool GetModulePath(void* hModule, char* buffer, size_t size);

// Full path of the running process's executable, as GetModulePath.
bool GetProcessPath(char* buffer, size_t size);

// Whether a module of this file name is loaded in the process. Loads nothing.
bool IsModuleLoaded(const char* fileName);

void SleepMilliseconds(uint32_t milliseconds);
// Milliseconds on a monotonic clock, wrapping at 32 bits.
uint32_t MonotonicMilliseconds();

// A path as a host hands it over in the system's ANSI code page, turned into
// the module's UTF-8 form: as the system's own ANSI functions would read it
// on Windows, unchanged on Linux (where paths are bytes). False, with out
// empty, when it does not fit in size bytes.
bool PathFromAnsi(const char* ansiPath, char* out, size_t size);

// Profile-file access with the Windows profile functions' behaviour: section
// and key names without regard to case, values read as GetPrivateProfileInt
// reads them, the file created on first write, other lines kept. The path is
// UTF-8.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);
// 0 when written, otherwise the system's error code for why not (a Windows
// error code on Windows, an errno value on Linux); never 0 on failure.
uint32_t WriteProfileString(const char* section, const char* key, const char* value, const char* path);
// A key's text as the profile functions read it (UTF-8, cut to fit size),
// so that it can be written back as it was; false when the file or the key
// is not there.
bool ReadProfileString(const char* section, const char* key, char* out, size_t size, const char* path);
// Removes the key; 0 when it is gone, otherwise as WriteProfileString.
uint32_t DeleteProfileKey(const char* section, const char* key, const char* path);

// The system's own text (UTF-8) for an error code that WriteProfileString
// gave, without a trailing line end; "" when the system has none.
void DescribeSystemError(uint32_t code, char* out, size_t size);

}  // namespace zav::platform

#endif
