// The user's settings file as the plug-in will read it: each key's value and
// whether it came from the file or is the default, the section, keys that
// stand where the plug-in never looks, and every value that the dialog does
// not offer or the runtime will refuse or change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavhost {

// The file's lines as sections and entries, for what the plug-in's integer
// reader cannot tell: where a key stands and the text it holds.
struct SettingsEntry {
    std::string section;  // "" before the first section header
    std::string key;
    std::string text;  // blanks and matching quotes removed, as the profile reader does
};
std::vector<SettingsEntry> ScanSettingsText(const std::string& content, std::vector<std::string>* sections);

// How the file's bytes are text, as the profile functions tell it: UTF-16
// when it starts with its byte-order mark, else the system's code page,
// where a UTF-8 mark is three more characters of the first line.
enum class SettingsEncoding { kPlain, kUtf8Mark, kUtf16, kUtf16BigEndian };

// The file's text as the scanner reads it (UTF-16 turned into UTF-8, the
// UTF-8 mark left out) and its encoding.
std::string DecodeSettingsText(const std::string& content, SettingsEncoding* encoding);

// Reads one integer as the plug-in does (the profile functions' integer reader).
using ProfileIntReader = int32_t (*)(const char* section, const char* key, int32_t defaultValue, const char* path);

struct SettingValue {
    std::string key;
    int32_t value = 0;
    bool fromFile = false;
    std::string text;  // as written in the file, when it came from there
};

enum class Severity {
    kNote,  // works, but not as the dialog would set it, or the runtime adjusts it
    kFix,   // the plug-in reads something else than written, or the runtime refuses it
};

struct SettingFlag {
    Severity severity;
    std::string what;    // what is wrong, one clause
    std::string change;  // what to write instead, one clause; "" for a note
};

// What the check records, for the limits that depend on it.
struct RecordedShape {
    int width, height, fps;
};

struct SettingsReport {
    std::string path;        // the user's file, as shown
    bool fileFound = false;
    bool sectionFound = false;
    bool readOnly = false;  // the dialog's OK cannot write it
    SettingsEncoding encoding = SettingsEncoding::kPlain;
    std::vector<SettingValue> values;  // D3DMode, TargetUsage, TargetBitrate, AsyncDepth
    std::vector<SettingFlag> flags;
    bool NeedsFix() const;
    const SettingValue& Value(const std::string& key) const;
};

// The hardware encoder's lowest bitrate in kbit/s: 12 x W x H x fps / 700000
// with W and H rounded up to multiples of 16, whole kbit/s.
int32_t MinimumBitrate(int width, int height, int fps);

// `content` is the file's bytes (empty when there is none); `readerPath` a
// file holding those bytes that `read` can open; `defaultD3DMode` the
// plug-in's default mode on this system.
SettingsReport InspectSettings(const std::string& shownPath, bool fileFound, const std::string& content,
                               const std::string& readerPath, ProfileIntReader read, int32_t defaultD3DMode,
                               const RecordedShape& shape);

std::string FormatSettingsReport(const SettingsReport& report);

}  // namespace zavhost
