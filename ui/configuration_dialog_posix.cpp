#include "ui/configuration_dialog.h"

// No window system here: the dialog cannot be shown, so nothing is read or
// written, as when showing it fails on Windows.
void RunConfigurationDialog(const char* /*settingsPath*/) {}
