// Direct3D 11 video textures, reached through a staging copy the runtime
// makes itself: the subresource is copied in before the CPU reads it, and
// copied back after the CPU wrote it. The copies and maps run on the
// runtime's device thread, not the application's: the device must be safe
// to share, as the plug-in's multithread protection promises.
#include <windows.h>
#include <d3d11.h>

#include "video_surface_access.h"

namespace winrt {

mfxStatus VideoSurfaceMapping::MapD3D11(const DeviceBinding& device, ID3D11Texture2D* texture, unsigned subresource,
                                        mfxU32 fourcc, FrameUse use, mfxFrameData* data) {
    auto* d3dDevice = static_cast<ID3D11Device*>(device.DeviceObject());
    if (d3dDevice == nullptr) return MFX_ERR_LOCK_MEMORY;
    return device.OnDeviceThread([&]() -> mfxStatus {
        D3D11_TEXTURE2D_DESC desc = {};
        texture->GetDesc(&desc);
        ID3D11Texture2D* staging = device.TakeStaging(desc.Format, desc.Width, desc.Height);
        if (staging == nullptr) return MFX_ERR_LOCK_MEMORY;
        ID3D11DeviceContext* context = nullptr;
        d3dDevice->GetImmediateContext(&context);
        if (context == nullptr) {
            device.GiveBackStaging(staging);
            return MFX_ERR_LOCK_MEMORY;
        }
        // Also before a write: what the CPU does not write must stay as it was.
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        const D3D11_MAP type = use == FrameUse::Read ? D3D11_MAP_READ : D3D11_MAP_READ_WRITE;
        if (FAILED(context->Map(staging, 0, type, 0, &mapped))) {
            context->Release();
            device.GiveBackStaging(staging);
            return MFX_ERR_LOCK_MEMORY;
        }
        if (!FillPlanes(fourcc, static_cast<mfxU8*>(mapped.pData), mapped.RowPitch, desc.Height, data)) {
            context->Unmap(staging, 0);
            context->Release();
            device.GiveBackStaging(staging);
            return MFX_ERR_LOCK_MEMORY;
        }
        m_context = context;
        m_texture = texture;
        m_subresource = subresource;
        m_staging = staging;
        return MFX_ERR_NONE;
    });
}

mfxStatus VideoSurfaceMapping::UnmapD3D11() {
    const mfxStatus status = m_device->OnDeviceThread([this]() -> mfxStatus {
        m_context->Unmap(m_staging, 0);
        if (m_use == FrameUse::Write)
            m_context->CopySubresourceRegion(m_texture, m_subresource, 0, 0, 0, m_staging, 0, nullptr);
        m_context->Release();
        return MFX_ERR_NONE;
    });
    m_device->GiveBackStaging(m_staging);
    m_context = nullptr;
    m_texture = nullptr;
    m_staging = nullptr;
    return status;
}

}  // namespace winrt
