#include "process_resources.h"

#include <windows.h>

#include <cstdio>

namespace e2ehost {
namespace {

std::uint64_t CommittedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof(region)) == sizeof(region);) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// Handle values are multiples of 4; far more than any test process holds.
std::uint32_t OpenHandles() {
    std::uint32_t count = 0;
    for (std::uintptr_t value = 4; value < 0x8000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
    ++*reinterpret_cast<std::uint32_t*>(count);
    return TRUE;
}

BOOL CALLBACK CountOwnWindow(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<std::uint32_t*>(count);
        EnumChildWindows(window, CountChild, count);
    }
    return TRUE;
}

}  // namespace

ProcessResources MeasureProcess() {
    ProcessResources r;
    HANDLE self = GetCurrentProcess();
    r.privateBytes = CommittedPrivateBytes();
    r.handles = OpenHandles();
    r.gdiObjects = GetGuiResources(self, GR_GDIOBJECTS);
    r.userObjects = GetGuiResources(self, GR_USEROBJECTS);
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&r.windows));
    return r;
}

std::string Describe(const ProcessResources& r) {
    char text[200];
    std::snprintf(text, sizeof(text), "private_bytes=%llu handles=%lu gdi=%lu user=%lu windows=%lu",
                  static_cast<unsigned long long>(r.privateBytes), static_cast<unsigned long>(r.handles),
                  static_cast<unsigned long>(r.gdiObjects), static_cast<unsigned long>(r.userObjects),
                  static_cast<unsigned long>(r.windows));
    return text;
}

}  // namespace e2ehost
