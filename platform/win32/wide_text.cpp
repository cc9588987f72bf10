#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <new>

namespace zav::platform {

bool WideFromUtf8(const char* text, std::wstring* wide) {
    wide->clear();
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    if (length == 0) return true;
    if (length > INT_MAX) return false;
    try {
        const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
        if (units <= 0) return false;
        wide->resize(static_cast<size_t>(units));
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), &(*wide)[0], units) !=
            units) {
            wide->clear();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        wide->clear();
        return false;
    }
}

bool Utf8FromWide(const wchar_t* text, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (text == nullptr) return false;
    const size_t length = std::wcslen(text);
    if (length == 0) return true;
    if (length > INT_MAX || size > INT_MAX) return false;
    // Flags 0, not WC_ERR_INVALID_CHARS, which older systems refuse; the
    // round trip below catches what that flag would.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out,
                                          static_cast<int>(size) - 1, nullptr, nullptr);
    if (bytes <= 0) {
        out[0] = '\0';
        return false;
    }
    out[bytes] = '\0';
    std::wstring back;
    if (!WideFromUtf8(out, &back) || back.size() != length || back.compare(0, length, text, length) != 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace zav::platform
