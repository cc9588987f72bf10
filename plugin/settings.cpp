#include "plugin/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "plugin/module_state.h"
#include "plugin/settings_path.h"

bool SetConfigPath(const char* path) {
    if (path == nullptr) {
        // A module path that cannot be had or does not fit leaves the path
        // empty: the defaults apply and nothing is written.
        char modulePath[ZAV_TEXT_SIZE];
        if (!zav::platform::GetModulePath(g_hModule, modulePath, sizeof(modulePath)) ||
            !DeriveSettingsPath(modulePath, g_szConfigPath, sizeof(g_szConfigPath))) {
            g_szConfigPath[0] = '\0';
        }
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
