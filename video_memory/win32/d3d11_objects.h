// The module-wide Direct3D 11 objects of D3D mode 2, one set per process,
// shared by the device and its allocator. Each slot holds one reference.
#ifndef ZAV_VIDEO_MEMORY_WIN32_D3D11_OBJECTS_H
#define ZAV_VIDEO_MEMORY_WIN32_D3D11_OBJECTS_H

#include <mfxvideo.h>

#include "video_memory/win32/d3d_entry_points.h"

struct ZAV_D3D11_OBJECTS {
    IDXGIFactory2* pFactory = nullptr;
    IDXGIAdapter* pAdapter = nullptr;
    ID3D11Device* pDevice = nullptr;
    ID3D11DeviceContext* pDeviceContext = nullptr;  // the immediate context
};

extern ZAV_D3D11_OBJECTS g_d3d11;

// The memory id of a Direct3D 11 frame.
struct ZAV_TEXTURE_FRAME {
    // The frame's ID3D11Texture2D, or the ID3D11Buffer of a P8 pool's first frame.
    ID3D11Resource* pVideoResource = nullptr;
    ID3D11Texture2D* pStagingTexture = nullptr;  // what the CPU maps; none for P8 buffers
    mfxU16 wAccessIntent = 0;                    // MEMTYPE_READ_BACK and/or MEMTYPE_WRITE_BACK
};

#endif
