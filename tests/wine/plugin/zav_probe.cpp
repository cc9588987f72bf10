// Started by the version and auxiliary-process tests under a chosen exe name
// or Windows version. Prints what the platform checks and the module report
// to this process:
//   zav_probe MODULE SETTINGS
//   -> platform=2 version=6.1 d3d9=1 d3d11=0 default=1 flags=5
// "flags" comes from GetEncoderCaps of the module at MODULE, initialised
// with the settings file SETTINGS while d3d9.dll is loaded (0: unavailable).
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"
#include "plugin/settings.h"
#include "zav_module.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zav_probe MODULE SETTINGS\n");
        return 2;
    }
    zav::platform::OsVersion version = {};
    zav::platform::GetOsVersion(&version);

    uint32_t flags = 0;
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    {
        zav_test::ZavModule zav(argv[1]);
        if (zav.complete() && d3d9 != nullptr && zav->Init(argv[2]) == S_OK) {
            flags = zav.CapsFlags();
            zav->Uninit();
        }
    }
    std::printf("platform=%u version=%u.%u d3d9=%d d3d11=%d default=%d flags=%u\n",
                static_cast<unsigned>(version.dwPlatformId), static_cast<unsigned>(version.dwMajorVersion),
                static_cast<unsigned>(version.dwMinorVersion), IsD3D9Capable() ? 1 : 0,
                IsD3D11Capable() ? 1 : 0, static_cast<int>(GetDefaultD3DMode()), static_cast<unsigned>(flags));
    std::fflush(stdout);
    if (d3d9 != nullptr) FreeLibrary(d3d9);
    return 0;
}
