// The settings store: one INI-style file, section "AVC", read at every use
// and never cached.
#ifndef ZAV_PLUGIN_SETTINGS_H
#define ZAV_PLUGIN_SETTINGS_H

#include <cstdint>

constexpr const char* kSettingsSection = "AVC";
constexpr const char* kKeyD3DMode = "D3DMode";
constexpr const char* kKeyTargetUsage = "TargetUsage";
constexpr const char* kKeyTargetBitrate = "TargetBitrate";
constexpr const char* kKeyAsyncDepth = "AsyncDepth";
constexpr int32_t kDefaultTargetUsage = 4;
constexpr int32_t kDefaultTargetBitrate = 5000;
constexpr int32_t kDefaultAsyncDepth = 4;

// Sets g_szConfigPath as Init does: the given path unchanged, or, for null,
// the module's path with its extension replaced by ".cfg". False (and
// nothing changed) when a given path does not fit.
bool SetConfigPath(const char* path);

int32_t ReadSetting(const char* section, const char* key, int32_t defaultValue);
void WriteSetting(const char* section, const char* key, int32_t value);

int32_t GetDefaultD3DMode();
bool IsD3D9Capable();
bool IsD3D11Capable();

#endif
