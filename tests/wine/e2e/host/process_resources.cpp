/*
 * Reads how much the calling process holds at this moment and turns such a reading into one line
 * of name=value text. A value that cannot be read stays 0.
 */
#include "process_resources.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>

namespace e2ehost {

ProcessResources MeasureProcess() {
    ProcessResources r;
    HANDLE self = GetCurrentProcess();
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    // The extended structure begins with the plain one's members, so the cast below holds; the
    // size tells the call that PrivateUsage is there to fill.
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)))
        r.privateBytes = memory.PrivateUsage;
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles)) r.handles = handles;
    r.gdiObjects = GetGuiResources(self, GR_GDIOBJECTS);
    r.userObjects = GetGuiResources(self, GR_USEROBJECTS);
    return r;
}

std::string Describe(const ProcessResources& r) {
    char text[160];
    std::snprintf(text, sizeof(text), "private_bytes=%llu handles=%lu gdi=%lu user=%lu",
                  static_cast<unsigned long long>(r.privateBytes), static_cast<unsigned long>(r.handles),
                  static_cast<unsigned long>(r.gdiObjects), static_cast<unsigned long>(r.userObjects));
    return text;
}

}  // namespace e2ehost
