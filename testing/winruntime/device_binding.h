// The device a hardware session was given through MFXVideoCORE_SetHandle,
// checked as the real COM object it must be, and the native object behind
// each video surface: the allocator's GetHDL must give a Direct3D 9 surface
// or a Direct3D 11 texture and subresource of that device, of the surface's
// format and at least its size.
#pragma once

#include <mfxvideo.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ID3D11Texture2D;

namespace winrt {

// The Direct3D object of one video surface.
struct NativeSurface {
    mfxHandleType deviceType = static_cast<mfxHandleType>(0);
    void* object = nullptr;  // IDirect3DSurface9* or ID3D11Texture2D*, no reference held
    unsigned subresource = 0;  // Direct3D 11: the second half of the handle pair
    unsigned bindFlags = 0;    // Direct3D 11: how the texture may be bound
};

// The one thread on which the runtime works with its Direct3D 11 device, as
// Intel's runtime does from its own threads rather than the application's.
class DeviceThread {
public:
    DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    ~DeviceThread();

    // Runs work there and waits for its answer; one caller at a time.
    mfxStatus Run(const std::function<mfxStatus()>& work);

private:
    void Serve();

    std::mutex m_callers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const std::function<mfxStatus()>* m_work = nullptr;
    mfxStatus m_answer = MFX_ERR_NONE;
    bool m_done = false;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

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
    mfxHandleType Type() const { return m_type; }

    // The surface's Direct3D object, asked of the allocator's GetHDL as the
    // SDK's runtime asks: a single handle for Direct3D 9, a handle pair
    // {texture, subresource} for Direct3D 11. MFX_ERR_INVALID_HANDLE when the
    // allocator gives none, or one that does not fit the surface or device.
    mfxStatus NativeSurfaceOf(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface,
                              NativeSurface* native) const;
    mfxStatus CheckSurface(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const;
    // The surface as VPP's output: for Direct3D 11 a texture bound as a
    // render target, which is what the video processor draws into.
    // MFX_ERR_INVALID_HANDLE otherwise.
    mfxStatus CheckRenderTarget(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const;

    // Direct3D 11: work with the device's objects (copies, Map, Unmap),
    // done on the runtime's own device thread.
    mfxStatus OnDeviceThread(const std::function<mfxStatus()>& work) const;

    // Direct3D 11: a staging texture of the format and size, CPU-readable
    // and writable, for the runtime's own use until it is given back.
    // Null when the device cannot make one.
    ID3D11Texture2D* TakeStaging(unsigned format, unsigned width, unsigned height) const;
    void GiveBackStaging(ID3D11Texture2D* texture) const;

    // The bound device: IDirect3DDevice9* or ID3D11Device*, no reference given.
    void* DeviceObject() const;

private:
    mfxHandleType m_type = static_cast<mfxHandleType>(0);
    mfxHDL m_handle = nullptr;
    void* m_device = nullptr;  // D3D9: the manager's device, one reference held
    // Staging textures not in use, one reference each; the stages may run on
    // threads of their own.
    mutable std::mutex m_stagingLock;
    mutable std::vector<ID3D11Texture2D*> m_freeStaging;
    mutable std::mutex m_threadLock;
    mutable std::unique_ptr<DeviceThread> m_thread;  // started on first use
};

}  // namespace winrt
