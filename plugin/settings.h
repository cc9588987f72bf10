// The settings store: one INI-style file, section "AVC", read at every use
// and never cached.
#ifndef ZAV_PLUGIN_SETTINGS_H
#define ZAV_PLUGIN_SETTINGS_H

#include <cstddef>
#include <cstdint>

#include "zav/zav.h"

constexpr const char* kSettingsSection = "AVC";
constexpr const char* kKeyD3DMode = "D3DMode";
constexpr const char* kKeyTargetUsage = "TargetUsage";
constexpr const char* kKeyTargetBitrate = "TargetBitrate";
constexpr const char* kKeyAsyncDepth = "AsyncDepth";
constexpr int32_t kDefaultTargetUsage = 4;
constexpr int32_t kDefaultTargetBitrate = 5000;
constexpr int32_t kDefaultAsyncDepth = 4;

// Sets g_szConfigPath as Init does: the given ANSI path (converted to the
// module's UTF-8 form), or, for null, the default path. False (and nothing
// changed) when a given path does not fit.
bool SetConfigPath(const char* path);

// The path Init(NULL) sets: the module's own path with its extension
// replaced by ".cfg". False, with out empty, when it cannot be had or does
// not fit.
bool GetDefaultSettingsPath(char* out, size_t size);

// The settings file the dialog reads and writes: the one the last Init set,
// or, before any Init, the one Init(NULL) would set. Empty when there is none.
void GetDialogSettingsPath(char* out, size_t size);

// Through the file at g_szConfigPath.
int32_t ReadSetting(const char* section, const char* key, int32_t defaultValue);
bool WriteSetting(const char* section, const char* key, int32_t value, uint32_t* systemError = nullptr);

// Through a given settings file (UTF-8 path). With an empty path the default
// is read and nothing is written. A write answers false when the value was
// not stored; *systemError is then 0 for an empty path, and otherwise the
// system's reason (see zav::platform::DescribeSystemError).
int32_t ReadSettingFrom(const char* path, const char* section, const char* key, int32_t defaultValue);
bool WriteSettingTo(const char* path, const char* section, const char* key, int32_t value,
                    uint32_t* systemError = nullptr);

// A key as the file holds it, so that a save that fails halfway can put it
// back: its text, or that it is not there.
struct StoredSetting {
    bool present = false;
    char text[ZAV_TEXT_SIZE] = {};
};
StoredSetting ReadStoredSettingFrom(const char* path, const char* section, const char* key);
// Writes the text back, or removes a key that was not there; false (with
// *systemError as for WriteSettingTo) when that failed.
bool RestoreSettingTo(const char* path, const char* section, const char* key, const StoredSetting& stored,
                      uint32_t* systemError = nullptr);

int32_t GetDefaultD3DMode();
bool IsD3D9Capable();
bool IsD3D11Capable();

#endif
