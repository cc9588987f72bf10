#include "device_binding.h"

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <d3d11.h>

namespace winrt {
namespace {

// The device behind a Direct3D 9 device manager, one reference held; null
// when the manager has no device yet.
IDirect3DDevice9* ManagerDevice(IDirect3DDeviceManager9* manager) {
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

DeviceBinding::~DeviceBinding() {
    if (m_device != nullptr) static_cast<IDirect3DDevice9*>(m_device)->Release();
}

mfxStatus DeviceBinding::Set(mfxHandleType type, mfxHDL handle) {
    if (handle == nullptr) return MFX_ERR_NULL_PTR;
    if (type != MFX_HANDLE_D3D9_DEVICE_MANAGER && type != MFX_HANDLE_D3D11_DEVICE) return MFX_ERR_INVALID_HANDLE;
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
    }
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

mfxStatus DeviceBinding::CheckSurface(const mfxFrameAllocator& allocator, const mfxFrameSurface1& surface) const {
    if (allocator.GetHDL == nullptr || surface.Data.MemId == nullptr) return MFX_ERR_INVALID_HANDLE;
    mfxHDL native = nullptr;
    if (allocator.GetHDL(allocator.pthis, surface.Data.MemId, &native) < MFX_ERR_NONE || native == nullptr)
        return MFX_ERR_INVALID_HANDLE;
    const mfxFrameInfo& info = surface.Info;
    if (m_type == MFX_HANDLE_D3D9_DEVICE_MANAGER) {
        auto* d3dSurface = static_cast<IDirect3DSurface9*>(native);
        D3DSURFACE_DESC desc = {};
        if (FAILED(d3dSurface->GetDesc(&desc))) return MFX_ERR_INVALID_HANDLE;
        if (desc.Format != D3D9FormatOf(info.FourCC) || desc.Width < info.Width || desc.Height < info.Height ||
            desc.Pool != D3DPOOL_DEFAULT)
            return MFX_ERR_INVALID_HANDLE;
        IDirect3DDevice9* device = nullptr;
        if (FAILED(d3dSurface->GetDevice(&device))) return MFX_ERR_INVALID_HANDLE;
        device->Release();
        return device == m_device ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
    }
    if (m_type == MFX_HANDLE_D3D11_DEVICE) {
        auto* pair = static_cast<mfxHDLPair*>(native);
        if (pair->first == nullptr) return MFX_ERR_INVALID_HANDLE;
        auto* texture = static_cast<ID3D11Texture2D*>(pair->first);
        D3D11_TEXTURE2D_DESC desc = {};
        texture->GetDesc(&desc);
        if (desc.Format != DxgiFormatOf(info.FourCC) || desc.Width < info.Width || desc.Height < info.Height)
            return MFX_ERR_INVALID_HANDLE;
        ID3D11Device* device = nullptr;
        texture->GetDevice(&device);
        if (device == nullptr) return MFX_ERR_INVALID_HANDLE;
        device->Release();
        return device == m_handle ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
    }
    return MFX_ERR_INVALID_HANDLE;
}

}  // namespace winrt
