// Direct3D 9 video surfaces, locked by the runtime itself.
#include <windows.h>
#include <d3d9.h>

#include "video_surface_access.h"

namespace winrt {

// On success the surface stays locked, and the plane pointers stay usable, until UnmapD3D9.
// m_surface is set only then, so a failed call leaves nothing to unlock.
mfxStatus VideoSurfaceMapping::MapD3D9(IDirect3DSurface9* surface, mfxU32 fourcc, FrameUse use, mfxFrameData* data) {
    D3DSURFACE_DESC desc = {};
    if (FAILED(surface->GetDesc(&desc))) return MFX_ERR_LOCK_MEMORY;
    D3DLOCKED_RECT locked = {};
    if (FAILED(surface->LockRect(&locked, nullptr, use == FrameUse::Read ? D3DLOCK_READONLY : 0)))
        return MFX_ERR_LOCK_MEMORY;
    // Pitch is signed, so it is tested before the cast, which would turn a negative value into a
    // huge one.
    if (locked.Pitch <= 0 ||
        !FillPlanes(fourcc, static_cast<mfxU8*>(locked.pBits), static_cast<unsigned>(locked.Pitch), desc.Height, data)) {
        surface->UnlockRect();
        return MFX_ERR_LOCK_MEMORY;
    }
    m_surface = surface;
    return MFX_ERR_NONE;
}

mfxStatus VideoSurfaceMapping::UnmapD3D9() {
    const HRESULT result = m_surface->UnlockRect();
    m_surface = nullptr;
    return FAILED(result) ? MFX_ERR_LOCK_MEMORY : MFX_ERR_NONE;
}

}  // namespace winrt
