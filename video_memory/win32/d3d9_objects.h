// The module-wide Direct3D 9 objects of D3D mode 1, one set per process,
// shared by the device and its allocator. Each slot holds one reference.
#ifndef ZAV_VIDEO_MEMORY_WIN32_D3D9_OBJECTS_H
#define ZAV_VIDEO_MEMORY_WIN32_D3D9_OBJECTS_H

#include "video_memory/win32/d3d_entry_points.h"

struct ZAV_D3D9_OBJECTS {
    IDirect3D9Ex* pDirect3D = nullptr;
    IDirect3DDevice9Ex* pDevice = nullptr;
    IDirect3DDeviceManager9* pDeviceManager = nullptr;
    HANDLE hDeviceHandle = nullptr;  // opened on the manager by the first Alloc
    IDirectXVideoDecoderService* pDecoderService = nullptr;
    IDirectXVideoProcessorService* pProcessorService = nullptr;
};

extern ZAV_D3D9_OBJECTS g_d3d9;

#endif
