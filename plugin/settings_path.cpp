/*
 * Builds the default settings path from the module's path by text alone, touching no file.
 */
#include "plugin/settings_path.h"

#include <cstring>

#include "plugin/ascii_text.h"

namespace {

constexpr char kSettingsExtension[] = ".cfg";

}  // namespace

bool DeriveSettingsPath(const char* modulePath, char* out, size_t size) {
    if (size > 0) {
        out[0] = '\0';
    }
    size_t length = std::strlen(modulePath);
    size_t stem = length;
    for (size_t i = length; i > 0; --i) {
        // Stopping here keeps a dot in a directory name from being taken for the extension.
        if (IsPathSeparator(modulePath[i - 1])) {
            break;
        }
        if (modulePath[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    }
    // sizeof includes the terminator, so a stem of 8 needs 13 bytes. A size of 0 ends here, before
    // out is written.
    if (stem + sizeof(kSettingsExtension) > size) {
        return false;
    }
    std::memcpy(out, modulePath, stem);
    std::memcpy(out + stem, kSettingsExtension, sizeof(kSettingsExtension));
    // A module that itself carries the ".cfg" extension must not be written to.
    if (EqualsIgnoringAsciiCase(out, modulePath)) {
        out[0] = '\0';
        return false;
    }
    return true;
}
