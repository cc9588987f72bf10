#ifndef ZAV_PLUGIN_CAPABILITIES_H
#define ZAV_PLUGIN_CAPABILITIES_H

#include <cstdint>

// 5 when Direct3D 9 mode is configured, d3d9.dll is already loaded and the
// process is not the host's auxiliary process; 13 otherwise.
uint32_t GetCapabilityFlags();

// Whether the process's executable is "Trivane.exe", in any letter case.
bool IsInsideAuxiliaryProcess();

#endif
