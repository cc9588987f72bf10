// What the process holds, for the soak and the failed-start checks: private
// committed memory, open kernel handles, and GDI and USER objects. Wine
// answers GetProcessMemoryInfo's private usage, GetProcessHandleCount and
// GetGuiResources with zero, so memory and handles are counted directly
// (committed private regions; handle values that name an object), and the
// USER side by the windows the process owns.
#pragma once

#include <cstdint>
#include <string>

namespace e2ehost {

struct ProcessResources {
    std::uint64_t privateBytes = 0;
    std::uint32_t handles = 0;
    std::uint32_t gdiObjects = 0;   // as GetGuiResources reports them; 0 where it does not
    std::uint32_t userObjects = 0;  // likewise
    std::uint32_t windows = 0;      // top-level and child windows of the process
};

ProcessResources MeasureProcess();
std::string Describe(const ProcessResources& r);

}  // namespace e2ehost
