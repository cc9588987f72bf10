// Access to a surface's pixels only through the application's allocator:
// Lock on construction, Unlock on destruction.
#pragma once

#include <mfxvideo.h>

#include <cstdint>

namespace swrt {

class LockedSurface {
public:
    LockedSurface(const mfxFrameAllocator* allocator, const mfxFrameSurface1& surface);
    ~LockedSurface();
    LockedSurface(const LockedSurface&) = delete;
    LockedSurface& operator=(const LockedSurface&) = delete;

    mfxStatus Status() const { return m_status; }
    const mfxFrameData& Data() const { return m_data; }
    std::uint32_t Pitch() const;

private:
    const mfxFrameAllocator* m_allocator;
    mfxMemId m_mid;
    mfxFrameData m_data{};
    mfxStatus m_status = MFX_ERR_NONE;
    bool m_locked = false;
};

}  // namespace swrt
