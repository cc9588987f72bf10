#include "plugin/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "plugin/ascii_text.h"
#include "plugin/module_state.h"

namespace {

constexpr char kSettingsExtension[] = ".cfg";

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// The module's own path with its extension replaced by ".cfg" (appended when
// the file name has none). Empty when the module's path cannot be had or the
// result would not fit: settings must never land in the module file itself.
void DeriveSettingsPathFromModule(char* out, size_t size) {
    out[0] = '\0';
    char modulePath[ZAV_TEXT_SIZE];
    if (!zav::platform::GetModulePath(g_hModule, modulePath, sizeof(modulePath))) {
        return;
    }
    size_t length = std::strlen(modulePath);
    size_t stem = length;
    for (size_t i = length; i > 0; --i) {
        if (IsPathSeparator(modulePath[i - 1])) {
            break;
        }
        if (modulePath[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    }
    if (stem + sizeof(kSettingsExtension) > size) {
        return;
    }
    std::memcpy(out, modulePath, stem);
    std::memcpy(out + stem, kSettingsExtension, sizeof(kSettingsExtension));
    // A module that itself carries the ".cfg" extension would be overwritten.
    if (EqualsIgnoringAsciiCase(out, modulePath)) {
        out[0] = '\0';
    }
}

}  // namespace

bool SetConfigPath(const char* path) {
    if (path == nullptr) {
        DeriveSettingsPathFromModule(g_szConfigPath, sizeof(g_szConfigPath));
        return true;
    }
    size_t length = strnlen(path, sizeof(g_szConfigPath));
    if (length >= sizeof(g_szConfigPath)) {
        return false;
    }
    std::memcpy(g_szConfigPath, path, length + 1);
    return true;
}

// With no settings path (before Init, or Init("")) the defaults apply and
// nothing is written: the profile functions would otherwise pick a system
// file of their own.
int32_t ReadSetting(const char* section, const char* key, int32_t defaultValue) {
    if (g_szConfigPath[0] == '\0') {
        return defaultValue;
    }
    return zav::platform::ReadProfileInt(section, key, defaultValue, g_szConfigPath);
}

void WriteSetting(const char* section, const char* key, int32_t value) {
    if (g_szConfigPath[0] == '\0') {
        return;
    }
    char text[ZAV_TEXT_SIZE];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    zav::platform::WriteProfileString(section, key, text, g_szConfigPath);
}

int32_t GetDefaultD3DMode() {
    if (IsD3D11Capable()) {
        return 2;
    }
    if (IsD3D9Capable()) {
        return 1;
    }
    return 0;
}

bool IsD3D9Capable() {
    zav::platform::OsVersion version{};
    if (!zav::platform::GetOsVersion(&version)) {
        return false;
    }
    return version.dwPlatformId == zav::platform::kPlatformWin32Nt && version.dwMajorVersion >= 6;
}

bool IsD3D11Capable() {
    zav::platform::OsVersion version{};
    if (!zav::platform::GetOsVersion(&version)) {
        return false;
    }
    return version.dwPlatformId == zav::platform::kPlatformWin32Nt &&
           (version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2));
}
