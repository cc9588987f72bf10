// The application's surfaces, reached as the SDK's runtime reaches them and
// held for the duration of one read or write, with the plane layout checked
// against what the format needs. Video memory: the Direct3D object that the
// allocator's GetHDL gives, locked or mapped by the runtime itself; the
// allocator's Lock is never called for it. System memory: the surface's own
// Data pointers when it has them, otherwise the allocator's Lock.
#pragma once

#include <mfxvideo.h>

#include "device_binding.h"
#include "video_surface_access.h"

namespace winrt {

class LockedFrame {
public:
    LockedFrame() = default;
    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;
    ~LockedFrame() { Unlock(); }

    // System memory. MFX_ERR_LOCK_MEMORY when the surface has neither
    // pointers nor a memory id, the allocator refuses, or the planes do not
    // fit the surface's format and size.
    mfxStatus Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface);
    // Video memory when videoDevice is given (the session's device),
    // otherwise system memory as above. A video surface whose native object
    // does not fit (see DeviceBinding::NativeSurfaceOf) gives
    // MFX_ERR_INVALID_HANDLE.
    mfxStatus Lock(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface,
                   const DeviceBinding* videoDevice, FrameUse use);
    mfxStatus Unlock();

    const mfxFrameData& Data() const { return m_data; }

private:
    enum class Path { None, OwnPointers, Allocator, Video };

    const mfxFrameAllocator* m_allocator = nullptr;
    mfxFrameData m_data = {};
    Path m_path = Path::None;
    VideoSurfaceMapping m_video;
};

// The surface's description agrees with the stage's: same format, at least
// the stage's size, the crop inside the surface and equal to the stage's.
bool SurfaceFits(const mfxFrameInfo& surface, const mfxFrameInfo& stage);

// What Intel's encoder asks of an input surface: the format and at least the
// stage's size. The crop is not compared: VPP's output keeps the odd crop
// that the encoder cut to even.
bool SurfaceHoldsPicture(const mfxFrameInfo& surface, const mfxFrameInfo& stage);

}  // namespace winrt
