// The frame allocator of D3D mode 2: each frame a video texture the SDK
// works on, paired with a staging texture through which the CPU reaches it.
#include <new>

#include "encoder/retry_budget.h"
#include "platform/retry_clock.h"
#include "video_memory/frame_allocator.h"
#include "video_memory/win32/d3d11_objects.h"

namespace {

constexpr mfxU32 kFourCCP8MB = 0x424D3850;  // "P8MB"
constexpr mfxU16 kAccessIntentBits = 0xF000;

bool IsInternal(mfxU16 type) { return (type & MFX_MEMTYPE_INTERNAL_FRAME) != 0; }

bool FormatOf(mfxU32 fourcc, DXGI_FORMAT* format) {
    switch (fourcc) {
        case MFX_FOURCC_NV12: *format = DXGI_FORMAT_NV12; return true;
        case MFX_FOURCC_RGB4: *format = DXGI_FORMAT_B8G8R8A8_UNORM; return true;
        case MFX_FOURCC_YUY2: *format = DXGI_FORMAT_YUY2; return true;
        case MFX_FOURCC_P8:
        case kFourCCP8MB: *format = DXGI_FORMAT_P8; return true;
        default: return false;
    }
}

bool LayoutOf(DXGI_FORMAT format, ZavPlaneLayout* layout) {
    switch (format) {
        case DXGI_FORMAT_B8G8R8A8_UNORM: *layout = ZavPlaneLayout::RGB4; return true;
        case DXGI_FORMAT_NV12: *layout = ZavPlaneLayout::NV12; return true;
        case DXGI_FORMAT_YUY2: *layout = ZavPlaneLayout::YUY2; return true;
        case DXGI_FORMAT_P8: *layout = ZavPlaneLayout::P8; return true;
        default: return false;
    }
}

UINT BindFlagsFor(mfxU16 type, DXGI_FORMAT format) {
    UINT flags = D3D11_BIND_DECODER;
    if ((type & MFX_MEMTYPE_FROM_VPPIN) && format == DXGI_FORMAT_B8G8R8A8_UNORM) flags = D3D11_BIND_RENDER_TARGET;
    if (type & (MFX_MEMTYPE_FROM_VPPOUT | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET)) flags = D3D11_BIND_RENDER_TARGET;
    // The encoder's own reconstruction surfaces (only ever asked for as the
    // runtime's internal frames, where 0x1000 has the SDK's meaning).
    if (IsInternal(type) && (type & MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET))
        flags = D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER;
    if (format == DXGI_FORMAT_P8) flags = 0;
    return flags;
}

void FreeFrames(ZAV_TEXTURE_FRAME** frames, mfxU16 count) {
    for (mfxU16 i = 0; i < count; ++i) {
        ZAV_TEXTURE_FRAME* frame = frames[i];
        if (!frame) continue;
        if (frame->pVideoResource) frame->pVideoResource->Release();
        if (frame->pStagingTexture) frame->pStagingTexture->Release();
        delete frame;
    }
    delete[] frames;
}

mfxStatus MakeResources(const mfxFrameAllocRequest& request, DXGI_FORMAT format, ZAV_TEXTURE_FRAME** frames,
                        mfxU16 n) {
    if (request.Info.FourCC == MFX_FOURCC_P8) {
        if (n == 0) return MFX_ERR_NONE;
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(request.Info.Width) * request.Info.Height;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* buffer = nullptr;
        if (FAILED(g_d3d11.pDevice->CreateBuffer(&desc, nullptr, &buffer)) || !buffer) return MFX_ERR_MEMORY_ALLOC;
        frames[0]->pVideoResource = buffer;
        return MFX_ERR_NONE;
    }

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = request.Info.Width;
    desc.Height = request.Info.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = BindFlagsFor(request.Type, format);
    for (mfxU16 i = 0; i < n; ++i) {
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(g_d3d11.pDevice->CreateTexture2D(&desc, nullptr, &texture)) || !texture)
            return MFX_ERR_MEMORY_ALLOC;
        frames[i]->pVideoResource = texture;
    }

    // Read and write access: the CPU fills the frames it writes back through a
    // map for writing, since writes through a read-only map are undefined.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    for (mfxU16 i = 0; i < n; ++i) {
        if (FAILED(g_d3d11.pDevice->CreateTexture2D(&desc, nullptr, &frames[i]->pStagingTexture)) ||
            !frames[i]->pStagingTexture) {
            frames[i]->pStagingTexture = nullptr;
            return MFX_ERR_MEMORY_ALLOC;
        }
    }
    return MFX_ERR_NONE;
}

mfxStatus Alloc(mfxHDL, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (!request || !response) return MFX_ERR_NULL_PTR;
    // What this allocator does not serve is refused as unsupported, so that
    // the runtime makes such frames itself.
    if (!IsVideoMemoryRequest(request->Type)) return MFX_ERR_UNSUPPORTED;
    DXGI_FORMAT format{};
    if (!FormatOf(request->Info.FourCC, &format)) return MFX_ERR_UNSUPPORTED;
    // Without a device (its creation failed) nothing can be made.
    if (!g_d3d11.pDevice) return MFX_ERR_MEMORY_ALLOC;

    const mfxU16 n = request->NumFrameSuggested;
    auto** frames = new (std::nothrow) ZAV_TEXTURE_FRAME*[n]();
    if (!frames) return MFX_ERR_MEMORY_ALLOC;
    // The access intent is the plug-in's own, on its own requests; in the
    // runtime's requests for its internal frames these bits are the SDK's.
    const bool internal = IsInternal(request->Type);
    const mfxU16 intent = internal ? 0 : request->Type & kAccessIntentBits;
    for (mfxU16 i = 0; i < n; ++i) {
        frames[i] = new (std::nothrow) ZAV_TEXTURE_FRAME{};
        if (!frames[i]) {
            FreeFrames(frames, n);
            return MFX_ERR_MEMORY_ALLOC;
        }
        frames[i]->wAccessIntent = intent;
    }
    // The intent is the allocator's own; the SDK must not see these bits.
    if (!internal) request->Type &= static_cast<mfxU16>(~kAccessIntentBits);

    const mfxStatus status = MakeResources(*request, format, frames, n);
    if (status != MFX_ERR_NONE) {
        FreeFrames(frames, n);
        return status;
    }
    response->mids = reinterpret_cast<mfxMemId*>(frames);
    response->NumFrameActual = n;
    return MFX_ERR_NONE;
}

// Maps without waiting; a resource the GPU still uses is asked again after
// 1 ms, until the retry budget is spent (a GPU that never lets go must not
// hold the host's thread for ever).
HRESULT MapWhenDrawn(ID3D11Resource* resource, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped) {
    const zav::platform::RetryClock& clock = zav::platform::GetRetryClock();
    const uint32_t start = clock.now();
    for (;;) {
        const HRESULT hr = g_d3d11.pDeviceContext->Map(resource, 0, type, D3D11_MAP_FLAG_DO_NOT_WAIT, mapped);
        if (hr != DXGI_ERROR_WAS_STILL_DRAWING) return hr;
        if (zav::platform::ElapsedSince(start) >= kZavRetryBudgetMs) return hr;
        clock.sleep(1);
    }
}

mfxStatus Lock(mfxHDL, mfxMemId mid, mfxFrameData* data) {
    auto* frame = static_cast<ZAV_TEXTURE_FRAME*>(mid);
    if (!frame || !frame->pVideoResource) return MFX_ERR_LOCK_MEMORY;  // includes P8 frames after the first
    if (!data || !g_d3d11.pDeviceContext) return MFX_ERR_LOCK_MEMORY;

    D3D11_MAPPED_SUBRESOURCE mapped{};
    ZavPlaneLayout layout = ZavPlaneLayout::P8;
    UINT rows = 1;
    if (!frame->pStagingTexture) {
        // The P8 buffer is a staging resource the GPU does not write: one try.
        if (FAILED(g_d3d11.pDeviceContext->Map(frame->pVideoResource, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT,
                                               &mapped)))
            return MFX_ERR_LOCK_MEMORY;
    } else {
        auto* video = static_cast<ID3D11Texture2D*>(frame->pVideoResource);
        D3D11_TEXTURE2D_DESC desc{};
        video->GetDesc(&desc);
        if (!LayoutOf(desc.Format, &layout)) return MFX_ERR_LOCK_MEMORY;
        rows = desc.Height;
        if (frame->wAccessIntent & MEMTYPE_READ_BACK)
            g_d3d11.pDeviceContext->CopySubresourceRegion(frame->pStagingTexture, 0, 0, 0, 0, video, 0, nullptr);
        // A frame the CPU writes back is mapped for writing too; its contents
        // stay, so a frame that is also read back shows what the GPU drew.
        const D3D11_MAP type = (frame->wAccessIntent & MEMTYPE_WRITE_BACK) ? D3D11_MAP_READ_WRITE : D3D11_MAP_READ;
        if (MapWhenDrawn(frame->pStagingTexture, type, &mapped) != S_OK) return MFX_ERR_LOCK_MEMORY;
    }
    data->Pitch = static_cast<mfxU16>(mapped.RowPitch);
    SetPlanePointers(data, layout, static_cast<mfxU8*>(mapped.pData), rows);
    return MFX_ERR_NONE;
}

mfxStatus Unlock(mfxHDL, mfxMemId mid, mfxFrameData* data) {
    auto* frame = static_cast<ZAV_TEXTURE_FRAME*>(mid);
    if (frame && frame->pVideoResource && g_d3d11.pDeviceContext) {
        if (frame->pStagingTexture) {
            g_d3d11.pDeviceContext->Unmap(frame->pStagingTexture, 0);
            if (frame->wAccessIntent & MEMTYPE_WRITE_BACK)
                g_d3d11.pDeviceContext->CopySubresourceRegion(frame->pVideoResource, 0, 0, 0, 0,
                                                              frame->pStagingTexture, 0, nullptr);
        } else {
            g_d3d11.pDeviceContext->Unmap(frame->pVideoResource, 0);
        }
    }
    if (data) ClearPlanePointers(data);
    return MFX_ERR_NONE;
}

mfxStatus GetHDL(mfxHDL, mfxMemId mid, mfxHDL* handle) {
    auto* frame = static_cast<ZAV_TEXTURE_FRAME*>(mid);
    // A frame without a resource (P8 after the first) has no handle to give.
    if (!handle || !frame || !frame->pVideoResource) return MFX_ERR_INVALID_HANDLE;
    auto* pair = reinterpret_cast<mfxHDLPair*>(handle);
    pair->first = frame->pVideoResource;
    pair->second = nullptr;  // subresource 0
    return MFX_ERR_NONE;
}

mfxStatus Free(mfxHDL, mfxFrameAllocResponse* response) {
    if (!response) return MFX_ERR_NULL_PTR;
    if (response->mids) {
        FreeFrames(reinterpret_cast<ZAV_TEXTURE_FRAME**>(response->mids), response->NumFrameActual);
        response->mids = nullptr;
    }
    return MFX_ERR_NONE;
}

}  // namespace

void GetD3D11Allocator(mfxFrameAllocator* table) {
    FillAllocatorTable(table, Alloc, Lock, Unlock, GetHDL, Free);
}
