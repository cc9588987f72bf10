#ifndef ZAV_UI_CONFIGURATION_DIALOG_H
#define ZAV_UI_CONFIGURATION_DIALOG_H

// Shows the settings dialog for the settings file at settingsPath (UTF-8;
// empty for none) modally on the calling thread, with no parent window, and
// returns when it closes. Without a window system it returns at once and
// writes nothing.
void RunConfigurationDialog(const char* settingsPath);

#endif
