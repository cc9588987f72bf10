#include "surface_access.h"

namespace swrt {

LockedSurface::LockedSurface(const mfxFrameAllocator* allocator, const mfxFrameSurface1& surface)
    : m_allocator(allocator), m_mid(surface.Data.MemId) {
    if (!m_allocator || !m_allocator->Lock || !m_mid) {
        m_status = MFX_ERR_LOCK_MEMORY;
        return;
    }
    // Lock into a copy so that the application's surface record (its Locked
    // count in particular) is left as it is.
    m_data = surface.Data;
    m_status = m_allocator->Lock(m_allocator->pthis, m_mid, &m_data);
    m_locked = m_status >= MFX_ERR_NONE;
    if (m_locked) m_status = MFX_ERR_NONE;
}

LockedSurface::~LockedSurface() {
    if (m_locked && m_allocator->Unlock) m_allocator->Unlock(m_allocator->pthis, m_mid, &m_data);
}

std::uint32_t LockedSurface::Pitch() const {
    return (static_cast<std::uint32_t>(m_data.PitchHigh) << 16) | m_data.PitchLow;
}

}  // namespace swrt
