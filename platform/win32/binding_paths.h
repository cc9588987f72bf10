// The binding's paths are UTF-8, like the rest of the module's; the system
// takes them in UTF-16, so a folder of any name works. Header-only, since
// the binding links without the core.
#ifndef ZAV_PLATFORM_WIN32_BINDING_PATHS_H
#define ZAV_PLATFORM_WIN32_BINDING_PATHS_H

#include <windows.h>

#include <string>

namespace zav::platform {

// The UTF-16 form of a UTF-8 path; empty for text that is not UTF-8.
inline std::wstring WidePath(const std::string& path) {
    if (path.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                      nullptr, 0);
    if (n <= 0) return L"";
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), &wide[0], n);
    return wide;
}

// The UTF-8 form of a UTF-16 path; empty when it has none (a lone
// surrogate would come back as some other name).
inline std::string Utf8Path(const wchar_t* path, int length) {
    if (length <= 0) return "";
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, length, &text[0], n, nullptr, nullptr);
    return text;
}

}  // namespace zav::platform

#endif
