// A video surface's pixels reached the way the GPU runtime reaches them:
// through the surface's own Direct3D object, never through the
// application's Lock. A Direct3D 9 surface is locked with LockRect; a
// Direct3D 11 texture subresource is copied into a staging texture of the
// runtime's own, mapped, and after a write copied back.
#pragma once

#include <mfxvideo.h>

#include "device_binding.h"

struct IDirect3DSurface9;
struct ID3D11DeviceContext;

namespace winrt {

enum class FrameUse { Read, Write };

class VideoSurfaceMapping {
public:
    VideoSurfaceMapping() = default;
    VideoSurfaceMapping(const VideoSurfaceMapping&) = delete;
    VideoSurfaceMapping& operator=(const VideoSurfaceMapping&) = delete;
    ~VideoSurfaceMapping() { Unmap(); }

    // Fills Pitch and the plane pointers of data for fourcc (NV12 or RGB4)
    // from the object's own layout. MFX_ERR_LOCK_MEMORY when the object
    // cannot be reached.
    mfxStatus Map(const DeviceBinding& device, const NativeSurface& native, mfxU32 fourcc, FrameUse use,
                  mfxFrameData* data);
    mfxStatus Unmap();

private:
    mfxStatus MapD3D9(IDirect3DSurface9* surface, mfxU32 fourcc, FrameUse use, mfxFrameData* data);
    mfxStatus UnmapD3D9();
    mfxStatus MapD3D11(const DeviceBinding& device, ID3D11Texture2D* texture, unsigned subresource, mfxU32 fourcc,
                       FrameUse use, mfxFrameData* data);
    mfxStatus UnmapD3D11();

    const DeviceBinding* m_device = nullptr;
    FrameUse m_use = FrameUse::Read;
    IDirect3DSurface9* m_surface = nullptr;  // D3D9, while locked
    ID3D11DeviceContext* m_context = nullptr;  // D3D11, while mapped: one reference
    ID3D11Texture2D* m_texture = nullptr;
    unsigned m_subresource = 0;
    ID3D11Texture2D* m_staging = nullptr;
};

// Pitch and plane pointers of a frame of fourcc whose first row starts at
// base, rows rows of pitch bytes in all. False for a format without planes
// here or a pitch the frame data cannot hold.
bool FillPlanes(mfxU32 fourcc, mfxU8* base, unsigned pitch, unsigned rows, mfxFrameData* data);

}  // namespace winrt
