// The Windows side of the platform layer: thin calls into kernel32, through
// its wide-character functions, so that any folder name works.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "platform/win32/wide_text.h"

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
    wchar_t path[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(hModule), path, MAX_PATH);
    // A path that fills the buffer was cut (and on older systems is not even
    // terminated): a cut path would name some other file.
    if (length == 0 || length >= MAX_PATH || GetLastError() == ERROR_INSUFFICIENT_BUFFER) return false;
    path[length] = L'\0';
    return Utf8FromWide(path, buffer, size);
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

bool PathFromAnsi(const char* ansiPath, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (ansiPath == nullptr) return false;
    const size_t length = std::strlen(ansiPath);
    if (length == 0) return true;
    if (length >= MAX_PATH) return false;
    // The ANSI code page, as the ANSI file and profile functions themselves
    // convert: the path names the same file it would have named there.
    wchar_t wide[MAX_PATH];
    const int units = MultiByteToWideChar(CP_ACP, 0, ansiPath, static_cast<int>(length), wide, MAX_PATH - 1);
    if (units <= 0) return false;
    wide[units] = L'\0';
    return Utf8FromWide(wide, out, size);
}

namespace {

// The wide forms of a profile call's strings; false when one is not UTF-8.
struct WideProfileArguments {
    std::wstring section, key, value, path;
    bool Convert(const char* sectionText, const char* keyText, const char* valueText, const char* pathText) {
        return WideFromUtf8(sectionText, &section) && WideFromUtf8(keyText, &key) &&
               (valueText == nullptr || WideFromUtf8(valueText, &value)) && WideFromUtf8(pathText, &path);
    }
};

}  // namespace

// An empty path would make the profile functions fall back to a file in the
// Windows folder; with no settings file there is nothing to read or write.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return defaultValue;
    WideProfileArguments wide;
    if (!wide.Convert(section, key, nullptr, path)) return defaultValue;
    return static_cast<int32_t>(
        GetPrivateProfileIntW(wide.section.c_str(), wide.key.c_str(), defaultValue, wide.path.c_str()));
}

uint32_t WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr || path[0] == '\0') {
        return ERROR_INVALID_PARAMETER;
    }
    WideProfileArguments wide;
    if (!wide.Convert(section, key, value, path)) return ERROR_NO_UNICODE_TRANSLATION;
    // The last error is left as it was on success, so only a failed call
    // reads it: a read-only file or folder gives ERROR_ACCESS_DENIED, a
    // missing folder ERROR_PATH_NOT_FOUND.
    if (WritePrivateProfileStringW(wide.section.c_str(), wide.key.c_str(), wide.value.c_str(), wide.path.c_str())) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

bool ReadProfileString(const char* section, const char* key, char* out, size_t size, const char* path) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return false;
    WideProfileArguments wide;
    if (!wide.Convert(section, key, nullptr, path)) return false;
    // A default no file can hold tells a missing key from an empty one.
    static const wchar_t kMissing[] = L"\x1\x2";
    wchar_t text[1024];
    GetPrivateProfileStringW(wide.section.c_str(), wide.key.c_str(), kMissing, text, sizeof(text) / sizeof(text[0]),
                             wide.path.c_str());
    if (std::wcscmp(text, kMissing) == 0) return false;
    return Utf8FromWide(text, out, size);
}

uint32_t DeleteProfileKey(const char* section, const char* key, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return ERROR_INVALID_PARAMETER;
    WideProfileArguments wide;
    if (!wide.Convert(section, key, nullptr, path)) return ERROR_NO_UNICODE_TRANSLATION;
    // A null value removes the key.
    const BOOL removed = WritePrivateProfileStringW(wide.section.c_str(), wide.key.c_str(), nullptr, wide.path.c_str());
    const DWORD error = removed ? DWORD{ERROR_SUCCESS} : GetLastError();
    return removed || error != ERROR_SUCCESS ? error : DWORD{ERROR_WRITE_FAULT};
}

void DescribeSystemError(uint32_t code, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return;
    std::wstring message(text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    // A text too long for out is cut at a whole character rather than lost.
    while (!message.empty() && !Utf8FromWide(message.c_str(), out, size)) message.pop_back();
}

}  // namespace zav::platform
