#include "device_binding.h"

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <d3d11.h>

#include <cstdint>

namespace winrt {
namespace {

// The device behind a Direct3D 9 device manager, one reference held; null
// when the manager has no device yet.
IDirect3DDevice9* ManagerDevice(IDirect3DDeviceManager9* manager) {
    // The device is locked only to learn its pointer and is unlocked at once. LockDevice adds a
    // reference to the device it returns, and that one outlives the closed handle and passes to
    // the caller.
    HANDLE handle = nullptr;
    if (FAILED(manager->OpenDeviceHandle(&handle))) return nullptr;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(manager->LockDevice(handle, &device, TRUE))) device = nullptr;
    else manager->UnlockDevice(handle, FALSE);
    manager->CloseDeviceHandle(handle);
    return device;
}

D3DFORMAT D3D9FormatOf(mfxU32 fourcc) {
    switch (fourcc) {
    case MFX_FOURCC_RGB4: return D3DFMT_A8R8G8B8;
    // Direct3D 9 has no named NV12 format; the FourCC code itself serves as the format value.
    case MFX_FOURCC_NV12: return static_cast<D3DFORMAT>(MFX_FOURCC_NV12);
    default: return D3DFMT_UNKNOWN;
    }
}

DXGI_FORMAT DxgiFormatOf(mfxU32 fourcc) {
    switch (fourcc) {
    case MFX_FOURCC_RGB4: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case MFX_FOURCC_NV12: return DXGI_FORMAT_NV12;
    default: return DXGI_FORMAT_UNKNOWN;
    }
}

}  // namespace

DeviceThread::DeviceThread() : m_thread([this] { Serve(); }) {}

DeviceThread::~DeviceThread() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

mfxStatus DeviceThread::Run(const std::function<mfxStatus()>& work) {
    std::lock_guard<std::mutex> one(m_callers);
    std::unique_lock<std::mutex> hold(m_lock);
    m_work = &work;
    m_done = false;
    m_changed.notify_all();
    m_changed.wait(hold, [this] { return m_done; });
    return m_answer;
}

void DeviceThread::Serve() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_stopping || m_work != nullptr; });
        if (m_work == nullptr) return;
        const std::function<mfxStatus()>* work = m_work;
        m_work = nullptr;
        hold.unlock();
        const mfxStatus answer = (*work)();
        hold.lock();
        m_answer = answer;
        m_done = true;
        m_changed.notify_all();
    }
}

DeviceBinding::~DeviceBinding() {
    m_thread.reset();
    for (ID3D11Texture2D* texture : m_freeStaging) texture->Release();
    if (m_type == MFX_HANDLE_D3D9_DEVICE_MANAGER && m_device != nullptr)
        static_cast<IDirect3DDevice9*>(m_device)->Release();
}

mfxStatus DeviceBinding::Set(mfxHandleType type, mfxHDL handle) {
    if (handle == nullptr) return MFX_ERR_NULL_PTR;
    if (type != MFX_HANDLE_D3D9_DEVICE_MANAGER && type != MFX_HANDLE_D3D11_DEVICE) return MFX_ERR_INVALID_HANDLE;
    // The first handle stays for the life of the binding. Setting the same one again succeeds and
    // changes nothing, while another handle or type is refused.
    if (m_handle != nullptr) return m_handle == handle && m_type == type ? MFX_ERR_NONE : MFX_ERR_UNDEFINED_BEHAVIOR;
    auto* unknown = static_cast<IUnknown*>(handle);
    if (type == MFX_HANDLE_D3D9_DEVICE_MANAGER) {
        IDirect3DDeviceManager9* manager = nullptr;
        if (FAILED(unknown->QueryInterface(__uuidof(IDirect3DDeviceManager9), reinterpret_cast<void**>(&manager))))
            return MFX_ERR_INVALID_HANDLE;
        IDirect3DDevice9* device = ManagerDevice(manager);
        manager->Release();
        // A manager that was never given its device cannot serve a session.
        if (device == nullptr) return MFX_ERR_INVALID_HANDLE;
        m_device = device;
    } else {
        ID3D11Device* device = nullptr;
        if (FAILED(unknown->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&device))))
            return MFX_ERR_INVALID_HANDLE;
        device->Release();
        m_device = device;  // the application keeps it alive for the session
    }
    // Stored last, so a Set that failed leaves m_handle null and can be tried again.
    m_type = type;
    m_handle = handle;
    return MFX_ERR_NONE;
}

mfxStatus DeviceBinding::Get(mfxHandleType type, mfxHDL* handle) const {
    if (handle == nullptr) return MFX_ERR_NULL_PTR;
    if (m_handle == nullptr || type != m_type) return MFX_ERR_NOT_FOUND;
    *handle = m_handle;
    return MFX_ERR_NONE;
}

bool DeviceBinding::Has(mfxHandleType type) const { return m_handle != nullptr && m_type == type; }

mfxStatus DeviceBinding::NativeSurfaceOf(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface,
                                         NativeSurface* native) const {
    if (allocator.GetHDL == nullptr || surface.Data.MemId == nullptr || m_handle == nullptr)
        return MFX_ERR_INVALID_HANDLE;
    // Direct3D 11 allocators write a pair; a Direct3D 9 one writes a single
    // handle, and a second word written would overrun the SDK's own slot.
    mfxHDLPair pair = {};
    const mfxHDL untouched = reinterpret_cast<mfxHDL>(&pair);
    if (m_type == MFX_HANDLE_D3D9_DEVICE_MANAGER) pair.second = untouched;
    if (allocator.GetHDL(allocator.pthis, surface.Data.MemId, &pair.first) < MFX_ERR_NONE || pair.first == nullptr)
        return MFX_ERR_INVALID_HANDLE;
    const mfxFrameInfo& info = surface.Info;
    if (m_type == MFX_HANDLE_D3D9_DEVICE_MANAGER) {
        if (pair.second != untouched) return MFX_ERR_INVALID_HANDLE;
        auto* d3dSurface = static_cast<IDirect3DSurface9*>(pair.first);
        D3DSURFACE_DESC desc = {};
        if (FAILED(d3dSurface->GetDesc(&desc))) return MFX_ERR_INVALID_HANDLE;
        if (desc.Format != D3D9FormatOf(info.FourCC) || desc.Width < info.Width || desc.Height < info.Height ||
            desc.Pool != D3DPOOL_DEFAULT)
            return MFX_ERR_INVALID_HANDLE;
        IDirect3DDevice9* device = nullptr;
        if (FAILED(d3dSurface->GetDevice(&device)) || device == nullptr) return MFX_ERR_INVALID_HANDLE;
        device->Release();
        if (device != m_device) return MFX_ERR_INVALID_HANDLE;
        *native = NativeSurface{m_type, d3dSurface, 0, 0};
        return MFX_ERR_NONE;
    }
    if (m_type == MFX_HANDLE_D3D11_DEVICE) {
        auto* texture = static_cast<ID3D11Texture2D*>(pair.first);
        const auto subresource = reinterpret_cast<std::uintptr_t>(pair.second);
        D3D11_TEXTURE2D_DESC desc = {};
        texture->GetDesc(&desc);
        // The GPU works on the texture itself: a staging copy is no video surface.
        if (desc.Format != DxgiFormatOf(info.FourCC) || desc.Width < info.Width || desc.Height < info.Height ||
            desc.Usage != D3D11_USAGE_DEFAULT || desc.SampleDesc.Count != 1 ||
            subresource >= static_cast<std::uintptr_t>(desc.ArraySize) * desc.MipLevels)
            return MFX_ERR_INVALID_HANDLE;
        // Only the top mip level has the surface's size.
        if (desc.MipLevels != 0 && subresource % desc.MipLevels != 0) return MFX_ERR_INVALID_HANDLE;
        ID3D11Device* device = nullptr;
        texture->GetDevice(&device);
        if (device == nullptr) return MFX_ERR_INVALID_HANDLE;
        device->Release();
        if (device != m_device) return MFX_ERR_INVALID_HANDLE;
        *native = NativeSurface{m_type, texture, static_cast<unsigned>(subresource), desc.BindFlags};
        return MFX_ERR_NONE;
    }
    return MFX_ERR_INVALID_HANDLE;
}

// Runs the same checks as NativeSurfaceOf and drops the surface found, for callers that need only
// the verdict.
mfxStatus DeviceBinding::CheckSurface(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const {
    NativeSurface native;
    return NativeSurfaceOf(allocator, surface, &native);
}

mfxStatus DeviceBinding::CheckRenderTarget(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const {
    NativeSurface native;
    const mfxStatus status = NativeSurfaceOf(allocator, surface, &native);
    if (status != MFX_ERR_NONE) return status;
    if (m_type == MFX_HANDLE_D3D11_DEVICE && (native.bindFlags & D3D11_BIND_RENDER_TARGET) == 0)
        return MFX_ERR_INVALID_HANDLE;
    return MFX_ERR_NONE;
}

mfxStatus DeviceBinding::OnDeviceThread(const std::function<mfxStatus()>& work) const {
    if (m_type != MFX_HANDLE_D3D11_DEVICE) return work();
    DeviceThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_threadLock);
        if (!m_thread) m_thread.reset(new DeviceThread);
        thread = m_thread.get();
    }
    return thread->Run(work);
}

// Prefers a free texture of exactly this format and size and creates one otherwise. The caller
// owns the result until it hands it to GiveBackStaging; null means the session is not on Direct3D
// 11 or the creation failed.
ID3D11Texture2D* DeviceBinding::TakeStaging(unsigned format, unsigned width, unsigned height) const {
    if (m_type != MFX_HANDLE_D3D11_DEVICE) return nullptr;
    {
        // The lock covers only the search of the list; a new texture is created outside it, so
        // other threads need not wait for the device.
        std::lock_guard<std::mutex> hold(m_stagingLock);
        for (auto it = m_freeStaging.begin(); it != m_freeStaging.end(); ++it) {
            D3D11_TEXTURE2D_DESC desc = {};
            (*it)->GetDesc(&desc);
            if (desc.Format == static_cast<DXGI_FORMAT>(format) && desc.Width == width && desc.Height == height) {
                // Copied out first, because erase makes the iterator invalid.
                ID3D11Texture2D* texture = *it;
                m_freeStaging.erase(it);
                return texture;
            }
        }
    }
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    auto* device = static_cast<ID3D11Device*>(m_device);
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) return nullptr;
    // Wine copies NV12 into a staging texture only once that has been mapped.
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // A failure here is not reported: the texture is returned all the same.
    if (context != nullptr && SUCCEEDED(context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped))) context->Unmap(texture, 0);
    if (context != nullptr) context->Release();
    return texture;
}

// The texture must be unmapped by now, since the next TakeStaging may hand it to another caller.
// The list is never trimmed, so it grows to the largest number of textures borrowed at once for
// each format and size.
void DeviceBinding::GiveBackStaging(ID3D11Texture2D* texture) const {
    if (texture == nullptr) return;
    std::lock_guard<std::mutex> hold(m_stagingLock);
    m_freeStaging.push_back(texture);
}

// The type behind the pointer depends on the handle given to Set: IDirect3DDevice9 for a device
// manager, ID3D11Device otherwise. No reference is added.
void* DeviceBinding::DeviceObject() const { return m_device; }

}  // namespace winrt
