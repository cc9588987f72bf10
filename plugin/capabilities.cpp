/*
 * Computes the flag word the host reads through GetEncoderCaps: a base value, plus 8 unless the
 * configured mode, the loaded modules and the process name together allow sharing Direct3D 9.
 */
#include "plugin/capabilities.h"

#include "platform/platform.h"
#include "plugin/ascii_text.h"
#include "plugin/settings.h"
#include "zav/zav.h"

namespace {

constexpr uint32_t kBaseFlags = 5;
constexpr uint32_t kFlagNotSharingD3D9 = 8;
constexpr char kAuxiliaryProcessName[] = "Trivane.exe";

}  // namespace

bool IsInsideAuxiliaryProcess() {
    char path[zav::platform::kPathBufferSize];
    if (!zav::platform::GetProcessPath(path, sizeof(path))) {
        return false;
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsPathSeparator(*p)) {
            name = p + 1;
        }
    }
    return EqualsIgnoringAsciiCase(name, kAuxiliaryProcessName);
}

uint32_t GetCapabilityFlags() {
    uint32_t flags = kBaseFlags;
    // The module and process checks run only for mode 1. With an empty settings path and a default
    // mode of 2, the result is 5 | 8 = 13.
    bool sharesD3D9 = ReadSetting(kSettingsSection, kKeyD3DMode, GetDefaultD3DMode()) == 1 &&
                      zav::platform::IsModuleLoaded("d3d9.dll") && !IsInsideAuxiliaryProcess();
    if (!sharesD3D9) {
        flags |= kFlagNotSharingD3D9;
    }
    return flags;
}
