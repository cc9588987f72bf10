#include "frame_access.h"

#include <cstddef>

namespace winrt {

mfxStatus LockedFrame::Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) {
    if (m_locked) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (surface.Data.MemId == nullptr || allocator.Lock == nullptr) return MFX_ERR_LOCK_MEMORY;
    m_data = mfxFrameData{};
    m_data.MemId = surface.Data.MemId;
    if (allocator.Lock(allocator.pthis, surface.Data.MemId, &m_data) < MFX_ERR_NONE) return MFX_ERR_LOCK_MEMORY;
    m_allocator = &allocator;
    m_locked = true;
    const mfxFrameInfo& info = surface.Info;
    bool planesFit = false;
    switch (info.FourCC) {
    case MFX_FOURCC_RGB4:
        planesFit = m_data.B != nullptr && m_data.G == m_data.B + 1 && m_data.R == m_data.B + 2 &&
                    m_data.Pitch >= 4u * info.Width;
        break;
    case MFX_FOURCC_NV12:
        planesFit = m_data.Y != nullptr && m_data.UV != nullptr && m_data.Pitch >= info.Width &&
                    m_data.UV >= m_data.Y + static_cast<std::size_t>(m_data.Pitch) * info.Height &&
                    m_data.V == m_data.UV + 1;
        break;
    default:
        break;
    }
    if (!planesFit) {
        Unlock();
        return MFX_ERR_LOCK_MEMORY;
    }
    return MFX_ERR_NONE;
}

mfxStatus LockedFrame::Unlock() {
    if (!m_locked) return MFX_ERR_NONE;
    m_locked = false;
    const mfxStatus status = m_allocator->Unlock(m_allocator->pthis, m_data.MemId, &m_data);
    return status < MFX_ERR_NONE ? MFX_ERR_LOCK_MEMORY : MFX_ERR_NONE;
}

bool SurfaceFits(const mfxFrameInfo& surface, const mfxFrameInfo& stage) {
    return surface.FourCC == stage.FourCC && surface.Width >= stage.Width && surface.Height >= stage.Height &&
           surface.CropX == stage.CropX && surface.CropY == stage.CropY && surface.CropW == stage.CropW &&
           surface.CropH == stage.CropH;
}

}  // namespace winrt
