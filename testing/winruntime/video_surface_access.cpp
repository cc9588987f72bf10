/*
 * Fills in frame data for pixels in memory and keeps track of one mapped Direct3D surface at a
 * time. Map picks the Direct3D 9 or 11 path by the surface's device type, and Unmap picks the way
 * back by whether m_surface is set. m_device doubles as the mark that something is mapped.
 */
#include "video_surface_access.h"

#include <cstddef>

namespace winrt {

bool FillPlanes(mfxU32 fourcc, mfxU8* base, unsigned pitch, unsigned rows, mfxFrameData* data) {
    if (base == nullptr || pitch == 0 || pitch > 0xFFFF) return false;
    data->Pitch = static_cast<mfxU16>(pitch);
    switch (fourcc) {
    case MFX_FOURCC_NV12:
        data->Y = base;
        // The chroma plane follows all rows of luma: pitch 1920 and 1088 rows put UV at byte
        // 2088960.
        data->UV = base + static_cast<std::size_t>(pitch) * rows;
        data->V = data->UV + 1;
        return true;
    case MFX_FOURCC_RGB4:
        data->B = base;
        data->G = base + 1;
        data->R = base + 2;
        data->A = base + 3;
        return true;
    default:
        return false;
    }
}

mfxStatus VideoSurfaceMapping::Map(const DeviceBinding& device, const NativeSurface& native, mfxU32 fourcc,
                                   FrameUse use, mfxFrameData* data) {
    if (m_device != nullptr) return MFX_ERR_UNDEFINED_BEHAVIOR;
    m_use = use;
    mfxStatus status = MFX_ERR_LOCK_MEMORY;
    if (native.deviceType == MFX_HANDLE_D3D9_DEVICE_MANAGER)
        status = MapD3D9(static_cast<IDirect3DSurface9*>(native.object), fourcc, use, data);
    else if (native.deviceType == MFX_HANDLE_D3D11_DEVICE)
        status = MapD3D11(device, static_cast<ID3D11Texture2D*>(native.object), native.subresource, fourcc, use, data);
    // Set on success alone; the pointer is kept, so the device must outlive the mapping.
    if (status == MFX_ERR_NONE) m_device = &device;
    return status;
}

mfxStatus VideoSurfaceMapping::Unmap() {
    if (m_device == nullptr) return MFX_ERR_NONE;
    const mfxStatus status = m_surface != nullptr ? UnmapD3D9() : UnmapD3D11();
    m_device = nullptr;
    return status;
}

}  // namespace winrt
