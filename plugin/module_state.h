// Module-wide state of the plug-in boundary, one instance of each. Touched
// only on the host's calling thread.
#ifndef ZAV_PLUGIN_MODULE_STATE_H
#define ZAV_PLUGIN_MODULE_STATE_H

#include <cstdint>

#include "platform/platform.h"
#include "zav/zav.h"

class CZavEncoder;

extern void* g_hModule;  // the module's own handle, kept at load
// Settings file path, UTF-8 (the host's ANSI path converted at Init); empty
// until Init.
extern char g_szConfigPath[zav::platform::kPathBufferSize];
extern bool g_bConfigPathSet;    // an Init has set g_szConfigPath
extern CZavEncoder* g_pEncoder;  // the one encoder; null outside Init..Uninit
extern int32_t g_nLastStatus;    // status of the last Start/Encode/Stop

#endif
