#ifndef ZAV_PLUGIN_STATUS_NAMES_H
#define ZAV_PLUGIN_STATUS_NAMES_H

#include <cstdint>

// The Media SDK's own identifier of a status, or "UNKNOWN".
const char* GetStatusName(int32_t status);

#endif
