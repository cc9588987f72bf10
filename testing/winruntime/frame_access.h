// The application's surfaces, reached only through the frame allocator it
// installed: locked for the duration of one read or write, with the plane
// layout checked against what the format needs.
#pragma once

#include <mfxvideo.h>

namespace winrt {

class LockedFrame {
public:
    LockedFrame() = default;
    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;
    ~LockedFrame() { Unlock(); }

    // MFX_ERR_LOCK_MEMORY when the surface has no memory id, the allocator
    // refuses, or the planes it gives do not fit the surface's format and
    // size.
    mfxStatus Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface);
    mfxStatus Unlock();

    const mfxFrameData& Data() const { return m_data; }

private:
    const mfxFrameAllocator* m_allocator = nullptr;
    mfxFrameData m_data = {};
    bool m_locked = false;
};

// The surface's description agrees with the stage's: same format, at least
// the stage's size, the crop inside the surface and equal to the stage's.
bool SurfaceFits(const mfxFrameInfo& surface, const mfxFrameInfo& stage);

}  // namespace winrt
