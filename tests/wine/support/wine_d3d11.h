// Which Direct3D 11 serves the test run (scripts/wine-env.sh): Wine's own,
// wined3d, which makes no NV12 render targets or shader resources, or DXVK
// over lavapipe (ZAV_WINE_D3D11=dxvk), which makes every NV12 texture that
// D3D mode 2 asks for. Tests that assert one of them say which.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool WineD3D11IsDxvk() {
    const char* value = std::getenv("ZAV_WINE_D3D11");
    return value != nullptr && std::strcmp(value, "dxvk") == 0;
}
