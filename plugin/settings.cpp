#include "plugin/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "plugin/module_state.h"
#include "plugin/settings_path.h"

bool GetDefaultSettingsPath(char* out, size_t size) {
    if (size > 0) {
        out[0] = '\0';
    }
    char modulePath[zav::platform::kPathBufferSize];
    return zav::platform::GetModulePath(g_hModule, modulePath, sizeof(modulePath)) &&
           DeriveSettingsPath(modulePath, out, size);
}

bool SetConfigPath(const char* path) {
    if (path == nullptr) {
        // A module path that cannot be had or does not fit leaves the path
        // empty: the defaults apply and nothing is written.
        GetDefaultSettingsPath(g_szConfigPath, sizeof(g_szConfigPath));
        g_bConfigPathSet = true;
        return true;
    }
    // Converted into a local buffer first, so that a failed conversion leaves the path already in
    // use intact.
    char converted[sizeof(g_szConfigPath)];
    if (!zav::platform::PathFromAnsi(path, converted, sizeof(converted))) {
        return false;
    }
    std::memcpy(g_szConfigPath, converted, sizeof(g_szConfigPath));
    g_bConfigPathSet = true;
    return true;
}

void GetDialogSettingsPath(char* out, size_t size) {
    if (size == 0) {
        return;
    }
    // The flag decides, not an empty path: after an Init that left the path empty, the dialog must
    // not fall back to the default file.
    if (!g_bConfigPathSet) {
        GetDefaultSettingsPath(out, size);
        return;
    }
    std::snprintf(out, size, "%s", g_szConfigPath);
}

// With no settings path (Init(""), or a module path that cannot be had) the
// defaults apply and nothing is written: the profile functions would
// otherwise pick a system file of their own.
int32_t ReadSettingFrom(const char* path, const char* section, const char* key, int32_t defaultValue) {
    if (path[0] == '\0') {
        return defaultValue;
    }
    return zav::platform::ReadProfileInt(section, key, defaultValue, path);
}

bool WriteSettingTo(const char* path, const char* section, const char* key, int32_t value, uint32_t* systemError) {
    // Stays 0 when the path is empty, which lets the caller tell that case from a system error.
    uint32_t error = 0;
    if (path[0] != '\0') {
        char text[ZAV_TEXT_SIZE];
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
        error = zav::platform::WriteProfileString(section, key, text, path);
        if (error == 0) {
            return true;
        }
    }
    if (systemError != nullptr) {
        *systemError = error;
    }
    return false;
}

StoredSetting ReadStoredSettingFrom(const char* path, const char* section, const char* key) {
    StoredSetting stored;
    if (path[0] != '\0')
        stored.present = zav::platform::ReadProfileString(section, key, stored.text, sizeof(stored.text), path);
    return stored;
}

bool RestoreSettingTo(const char* path, const char* section, const char* key, const StoredSetting& stored,
                      uint32_t* systemError) {
    uint32_t error = 0;
    if (path[0] != '\0') {
        error = stored.present ? zav::platform::WriteProfileString(section, key, stored.text, path)
                               : zav::platform::DeleteProfileKey(section, key, path);
        if (error == 0) return true;
    }
    if (systemError != nullptr) *systemError = error;
    return false;
}

int32_t ReadSetting(const char* section, const char* key, int32_t defaultValue) {
    return ReadSettingFrom(g_szConfigPath, section, key, defaultValue);
}

bool WriteSetting(const char* section, const char* key, int32_t value, uint32_t* systemError) {
    return WriteSettingTo(g_szConfigPath, section, key, value, systemError);
}

int32_t GetDefaultD3DMode() {
    // The stricter check comes first, because a system that passes it passes the Direct3D 9 one
    // too: on the NT platform, version 6.2 gives 2, 6.1 gives 1 and 5.1 gives 0.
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
    // The minor number counts only within major 6: 10.0 passes although its minor is below 2.
    return version.dwPlatformId == zav::platform::kPlatformWin32Nt &&
           (version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2));
}
