#ifndef ZAV_UI_CONFIGURATION_DIALOG_H
#define ZAV_UI_CONFIGURATION_DIALOG_H

// Shows the settings dialog modally on the calling thread, with no parent
// window, and returns when it closes. Without a window system it returns at
// once and writes nothing.
void RunConfigurationDialog();

#endif
