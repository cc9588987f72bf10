// The device a hardware session was given through MFXVideoCORE_SetHandle,
// checked as the real COM object it must be, and the check of each video
// surface against it: the native handle from the allocator's GetHDL must be
// a surface of that device, of the surface's format and at least its size.
#pragma once

#include <mfxvideo.h>

namespace winrt {

class DeviceBinding {
public:
    DeviceBinding() = default;
    DeviceBinding(const DeviceBinding&) = delete;
    DeviceBinding& operator=(const DeviceBinding&) = delete;
    ~DeviceBinding();

    // MFX_ERR_NULL_PTR for no handle, MFX_ERR_INVALID_HANDLE for a type other
    // than the two device types or an object that is not what the type says,
    // MFX_ERR_UNDEFINED_BEHAVIOR for a second, different handle.
    mfxStatus Set(mfxHandleType type, mfxHDL handle);
    mfxStatus Get(mfxHandleType type, mfxHDL* handle) const;
    bool Has(mfxHandleType type) const;

    mfxStatus CheckSurface(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const;

private:
    mfxHandleType m_type = static_cast<mfxHandleType>(0);
    mfxHDL m_handle = nullptr;
    void* m_device = nullptr;  // D3D9: the manager's device, one reference held
};

}  // namespace winrt
