#include "frame_access.h"

#include <cstddef>

namespace winrt {
namespace {

bool PlanesFit(const mfxFrameData& data, const mfxFrameInfo& info) {
    switch (info.FourCC) {
    case MFX_FOURCC_RGB4:
        return data.B != nullptr && data.G == data.B + 1 && data.R == data.B + 2 && data.Pitch >= 4u * info.Width;
    case MFX_FOURCC_NV12:
        return data.Y != nullptr && data.UV != nullptr && data.Pitch >= info.Width &&
               data.UV >= data.Y + static_cast<std::size_t>(data.Pitch) * info.Height && data.V == data.UV + 1;
    default:
        return false;
    }
}

// In mfxFrameData these three share storage with R, G and B, so the test serves RGB4 as well.
bool HasOwnPointers(const mfxFrameData& data) { return data.Y != nullptr || data.UV != nullptr || data.V != nullptr; }

}  // namespace

mfxStatus LockedFrame::Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) {
    return Lock(allocator, surface, nullptr, FrameUse::Read);
}

mfxStatus LockedFrame::Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface,
                            const DeviceBinding* videoDevice, FrameUse use) {
    // One object tracks one lock; a second would overwrite what Unlock needs to undo the first.
    if (m_path != Path::None) return MFX_ERR_UNDEFINED_BEHAVIOR;
    m_data = mfxFrameData{};
    m_data.MemId = surface.Data.MemId;
    if (videoDevice != nullptr) {
        NativeSurface native;
        const mfxStatus status = videoDevice->NativeSurfaceOf(allocator, surface, &native);
        if (status != MFX_ERR_NONE) return status;
        if (m_video.Map(*videoDevice, native, surface.Info.FourCC, use, &m_data) != MFX_ERR_NONE)
            return MFX_ERR_LOCK_MEMORY;
        m_path = Path::Video;
    } else if (HasOwnPointers(surface.Data)) {
        m_data = surface.Data;
        m_path = Path::OwnPointers;
    } else {
        if (surface.Data.MemId == nullptr || allocator.Lock == nullptr) return MFX_ERR_LOCK_MEMORY;
        // Warnings from the allocator count as success. m_path is set only afterwards, so a failed
        // lock is never unlocked.
        if (allocator.Lock(allocator.pthis, surface.Data.MemId, &m_data) < MFX_ERR_NONE) return MFX_ERR_LOCK_MEMORY;
        // Only the address is kept, so the allocator must outlive the lock.
        m_allocator = &allocator;
        m_path = Path::Allocator;
    }
    if (!PlanesFit(m_data, surface.Info)) {
        // m_path is already set here, so this releases what was just locked.
        Unlock();
        return MFX_ERR_LOCK_MEMORY;
    }
    return MFX_ERR_NONE;
}

mfxStatus LockedFrame::Unlock() {
    const Path path = m_path;
    // Cleared first, so a repeated call, such as the destructor's, does nothing.
    m_path = Path::None;
    switch (path) {
    case Path::Video:
        return m_video.Unmap() < MFX_ERR_NONE ? MFX_ERR_LOCK_MEMORY : MFX_ERR_NONE;
    case Path::Allocator:
        return m_allocator->Unlock(m_allocator->pthis, m_data.MemId, &m_data) < MFX_ERR_NONE ? MFX_ERR_LOCK_MEMORY
                                                                                              : MFX_ERR_NONE;
    default:
        return MFX_ERR_NONE;
    }
}

bool SurfaceFits(const mfxFrameInfo& surface, const mfxFrameInfo& stage) {
    // A larger surface is accepted, but the crop must match exactly: a 1920x1088 surface serves a
    // 1280x720 stage only if it carries that stage's crop.
    return surface.FourCC == stage.FourCC && surface.Width >= stage.Width && surface.Height >= stage.Height &&
           surface.CropX == stage.CropX && surface.CropY == stage.CropY && surface.CropW == stage.CropW &&
           surface.CropH == stage.CropH;
}

bool SurfaceHoldsPicture(const mfxFrameInfo& surface, const mfxFrameInfo& stage) {
    return surface.FourCC == stage.FourCC && surface.Width >= stage.Width && surface.Height >= stage.Height;
}

}  // namespace winrt
