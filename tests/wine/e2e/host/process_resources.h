// What the process holds, for the soak: private bytes, kernel handles and
// GDI and USER objects.
#pragma once

#include <cstdint>
#include <string>

namespace e2ehost {

struct ProcessResources {
    std::uint64_t privateBytes = 0;
    std::uint32_t handles = 0;
    std::uint32_t gdiObjects = 0;
    std::uint32_t userObjects = 0;
};

ProcessResources MeasureProcess();
std::string Describe(const ProcessResources& r);

}  // namespace e2ehost
