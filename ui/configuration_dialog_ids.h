// Resource ids of the settings dialog. Plain macros: the resource compiler
// reads this file too.
#ifndef ZAV_UI_CONFIGURATION_DIALOG_IDS_H
#define ZAV_UI_CONFIGURATION_DIALOG_IDS_H

#define IDD_ZAV_CONFIGURATION 1000

#define IDC_ACCELERATION_MODE 1000
#define IDC_TARGET_USAGE 1001
#define IDC_BITRATE_LABEL 1002
#define IDC_BITRATE 1004

#endif
