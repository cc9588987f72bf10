// The frame allocator of D3D mode 1: DXVA2 surfaces whose memory ids are the
// IDirect3DSurface9 pointers themselves.
#include <new>

#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d9_objects.h"

namespace {

constexpr D3DFORMAT FourCCFormat(mfxU32 fourcc) { return static_cast<D3DFORMAT>(fourcc); }

struct SurfaceChoice {
    D3DFORMAT format;
    DWORD kind;  // DXVA2_VideoDecoderRenderTarget or DXVA2_VideoProcessorRenderTarget
};

// The formats Lock has a plane rule for; any other is refused, so the
// runtime makes such frames itself.
bool IsServedFourCC(mfxU32 fourcc) {
    switch (fourcc) {
        case MFX_FOURCC_NV12:
        case MFX_FOURCC_RGB4:
        case MFX_FOURCC_YUY2:
        case MFX_FOURCC_YV12:
        case MFX_FOURCC_P8: return true;
        default: return false;
    }
}

SurfaceChoice ChooseSurfaces(const mfxFrameAllocRequest& request) {
    const DWORD byType = (request.Type & MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET) ? DXVA2_VideoProcessorRenderTarget
                                                                              : DXVA2_VideoDecoderRenderTarget;
    // RGB4 frames are only ever VPP's, which needs processor targets.
    if (request.Info.FourCC == MFX_FOURCC_RGB4) return {D3DFMT_A8R8G8B8, DXVA2_VideoProcessorRenderTarget};
    // NV12, YUY2, YV12 and P8 are their own Direct3D format.
    return {FourCCFormat(request.Info.FourCC), byType};
}

// The service of the kind, obtained once per session.
IDirectXVideoAccelerationService* ServiceFor(DWORD kind) {
    if (kind == DXVA2_VideoProcessorRenderTarget) {
        if (!g_d3d9.pProcessorService &&
            FAILED(g_d3d9.pDeviceManager->GetVideoService(g_d3d9.hDeviceHandle, __uuidof(IDirectXVideoProcessorService),
                                                          reinterpret_cast<void**>(&g_d3d9.pProcessorService))))
            g_d3d9.pProcessorService = nullptr;
        return g_d3d9.pProcessorService;
    }
    if (!g_d3d9.pDecoderService &&
        FAILED(g_d3d9.pDeviceManager->GetVideoService(g_d3d9.hDeviceHandle, __uuidof(IDirectXVideoDecoderService),
                                                      reinterpret_cast<void**>(&g_d3d9.pDecoderService))))
        g_d3d9.pDecoderService = nullptr;
    return g_d3d9.pDecoderService;
}

bool LayoutOf(D3DFORMAT format, ZavPlaneLayout* layout) {
    switch (static_cast<mfxU32>(format)) {
        case MFX_FOURCC_NV12: *layout = ZavPlaneLayout::NV12; return true;
        case D3DFMT_A8R8G8B8: *layout = ZavPlaneLayout::RGB4; return true;
        case MFX_FOURCC_YUY2: *layout = ZavPlaneLayout::YUY2; return true;
        case MFX_FOURCC_YV12: *layout = ZavPlaneLayout::YV12; return true;
        case D3DFMT_P8: *layout = ZavPlaneLayout::P8; return true;
        default: return false;
    }
}

// Releases the surfaces of a pool (ids left null are skipped) and its id array.
void ReleaseSurfaces(mfxMemId* mids, mfxU16 count) {
    for (mfxU16 i = 0; i < count; ++i)
        if (mids[i]) static_cast<IDirect3DSurface9*>(mids[i])->Release();
    delete[] mids;
}

mfxStatus Alloc(mfxHDL, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response) return MFX_ERR_NULL_PTR;
    // What this allocator does not serve is refused as unsupported, so that
    // the runtime makes such frames itself.
    if (!IsVideoMemoryRequest(request->Type)) return MFX_ERR_UNSUPPORTED;
    if (!IsServedFourCC(request->Info.FourCC)) return MFX_ERR_UNSUPPORTED;
    // Without a device (its creation failed) nothing can be made.
    if (!g_d3d9.pDeviceManager) return MFX_ERR_MEMORY_ALLOC;

    const SurfaceChoice choice = ChooseSurfaces(*request);
    const mfxU16 n = request->NumFrameSuggested;
    mfxMemId* mids = new (std::nothrow) mfxMemId[n]();
    if (!mids) return MFX_ERR_MEMORY_ALLOC;
    if (n == 0) {
        // CreateSurface always makes back-buffer count + 1 surfaces, so an
        // empty pool is answered without it.
        response->mids = mids;
        response->NumFrameActual = 0;
        return MFX_ERR_NONE;
    }

    if (!g_d3d9.hDeviceHandle && FAILED(g_d3d9.pDeviceManager->OpenDeviceHandle(&g_d3d9.hDeviceHandle))) {
        g_d3d9.hDeviceHandle = nullptr;
        delete[] mids;
        return MFX_ERR_MEMORY_ALLOC;
    }
    IDirectXVideoAccelerationService* service = ServiceFor(choice.kind);
    if (!service) {
        delete[] mids;
        return MFX_ERR_MEMORY_ALLOC;
    }
    if (FAILED(service->CreateSurface(request->Info.Width, request->Info.Height, n - 1u, choice.format,
                                      D3DPOOL_DEFAULT, 0, choice.kind, reinterpret_cast<IDirect3DSurface9**>(mids),
                                      nullptr))) {
        // A failed call may still have made some surfaces.
        ReleaseSurfaces(mids, n);
        return MFX_ERR_MEMORY_ALLOC;
    }
    response->mids = mids;
    response->NumFrameActual = n;
    return MFX_ERR_NONE;
}

mfxStatus Lock(mfxHDL, mfxMemId mid, mfxFrameData* data) {
    if (!mid) return MFX_ERR_INVALID_HANDLE;
    if (!data) return MFX_ERR_LOCK_MEMORY;
    auto* surface = static_cast<IDirect3DSurface9*>(mid);
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return MFX_ERR_LOCK_MEMORY;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_NOSYSLOCK))) return MFX_ERR_LOCK_MEMORY;
    ZavPlaneLayout layout{};
    if (!LayoutOf(desc.Format, &layout)) {
        // No plane rule: the caller gets no pointers and the surface is not left locked.
        surface->UnlockRect();
        return MFX_ERR_LOCK_MEMORY;
    }
    data->Pitch = static_cast<mfxU16>(locked.Pitch);
    SetPlanePointers(data, layout, static_cast<mfxU8*>(locked.pBits), desc.Height);
    return MFX_ERR_NONE;
}

mfxStatus Unlock(mfxHDL, mfxMemId mid, mfxFrameData* data) {
    if (!mid) return MFX_ERR_INVALID_HANDLE;
    static_cast<IDirect3DSurface9*>(mid)->UnlockRect();
    if (data) ClearPlanePointers(data);
    return MFX_ERR_NONE;
}

mfxStatus GetHDL(mfxHDL, mfxMemId mid, mfxHDL* handle) {
    if (!handle) return MFX_ERR_INVALID_HANDLE;
    *handle = mid;
    return MFX_ERR_NONE;
}

mfxStatus Free(mfxHDL, mfxFrameAllocResponse* response) {
    if (!response) return MFX_ERR_NULL_PTR;
    if (response->mids) {
        ReleaseSurfaces(response->mids, response->NumFrameActual);
        response->mids = nullptr;
    }
    return MFX_ERR_NONE;
}

}  // namespace

void GetD3D9Allocator(mfxFrameAllocator* table) {
    FillAllocatorTable(table, Alloc, Lock, Unlock, GetHDL, Free);
}
