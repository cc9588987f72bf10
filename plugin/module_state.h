// Module-wide state of the plug-in boundary, one instance of each. Touched
// only on the host's calling thread.
#ifndef ZAV_PLUGIN_MODULE_STATE_H
#define ZAV_PLUGIN_MODULE_STATE_H

#include <cstdint>

#include "zav/zav.h"

class CZavEncoder;

extern void* g_hModule;                      // the module's own handle, kept at load
extern char g_szConfigPath[ZAV_TEXT_SIZE];   // settings file path; empty until Init
extern CZavEncoder* g_pEncoder;              // the one encoder; null outside Init..Uninit
extern int32_t g_nLastStatus;                // status of the last Start/Encode/Stop

#endif
