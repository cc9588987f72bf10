// The default settings path: the module's own path with ".cfg" as its
// extension.
#ifndef ZAV_PLUGIN_SETTINGS_PATH_H
#define ZAV_PLUGIN_SETTINGS_PATH_H

#include <cstddef>

// Writes modulePath with its file name's extension replaced by ".cfg" (or
// ".cfg" appended when it has none) into out. False, with out empty, when the
// result does not fit in size bytes or would name the module file itself.
bool DeriveSettingsPath(const char* modulePath, char* out, size_t size);

#endif
