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

// Surrogates only in pairs: then, and only then, UTF-8 holds the text
// exactly (a lone one would come back as some other name).
inline bool IsWellFormedUtf16(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            return false;
        }
    }
    return true;
}

// The UTF-8 form of a UTF-16 path; empty when it has none. Checked here,
// not with WC_ERR_INVALID_CHARS, which Windows XP refuses: every path would
// come back empty there.
inline std::string Utf8Path(const wchar_t* path, int length) {
    if (length <= 0 || !IsWellFormedUtf16(path, static_cast<size_t>(length))) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string text(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, path, length, &text[0], n, nullptr, nullptr) != n) return "";
    return text;
}

// A path that names one file whatever the current folder and drive: "C:\..."
// or "\\server\...". "\x.dll" lies on the current drive, "a\x.dll" in the
// current folder: neither may name a runtime to load.
inline bool IsAbsolutePath(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
        separator(path[2]))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace zav::platform

#endif
