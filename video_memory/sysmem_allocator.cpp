// The system-memory allocator of D3D mode 0: frames in malloc'd memory,
// 32-aligned, NV12 or RGB4, no native handle.
#include <cstdlib>
#include <new>

#include "video_memory/frame_allocator.h"
#include "video_memory/sysmem_frame.h"

mfxU16 AlignSysMemDimension(mfxU16 value) { return static_cast<mfxU16>((value + 31) & ~31); }

uint64_t SysMemFrameBytes(mfxU32 fourCC, mfxU16 alignedWidth, mfxU16 alignedHeight) {
    const uint64_t pixels = static_cast<uint64_t>(alignedWidth) * alignedHeight;
    if (fourCC == MFX_FOURCC_NV12) {
        return pixels * 3 / 2;
    }
    if (fourCC == MFX_FOURCC_RGB4) {
        return pixels * 4;
    }
    return 0;
}

namespace {

void ReleaseFrame(ZAV_SYSMEM_FRAME* frame) {
    if (frame != nullptr) {
        std::free(frame->pBuffer);
        delete frame;
    }
}

// Frees the first count frames of a pool and its id array.
void ReleaseFrames(mfxMemId* mids, mfxU16 count) {
    for (mfxU16 i = 0; i < count; ++i) {
        ReleaseFrame(static_cast<ZAV_SYSMEM_FRAME*>(mids[i]));
    }
    delete[] mids;
}

// Null when memory runs out or the size cannot be allocated in this process.
ZAV_SYSMEM_FRAME* CreateFrame(mfxU32 fourCC, mfxU16 width, mfxU16 height) {
    const mfxU16 alignedWidth = AlignSysMemDimension(width);
    const mfxU16 alignedHeight = AlignSysMemDimension(height);
    const uint64_t bytes = SysMemFrameBytes(fourCC, alignedWidth, alignedHeight);
    // A dimension that wrapped to 0 in 16 bits would give an empty frame
    // that the copy then overruns; a size past size_t would wrap.
    if (bytes == 0 || bytes > SIZE_MAX) {
        return nullptr;
    }
    auto* frame = new (std::nothrow) ZAV_SYSMEM_FRAME();
    if (frame == nullptr) {
        return nullptr;
    }
    frame->dwFourCC = fourCC;
    frame->wAlignedWidth = alignedWidth;
    frame->wAlignedHeight = alignedHeight;
    frame->pBuffer = static_cast<mfxU8*>(std::malloc(static_cast<size_t>(bytes)));
    if (frame->pBuffer == nullptr) {
        ReleaseFrame(frame);
        return nullptr;
    }
    return frame;
}

mfxStatus MFX_CDECL SysMemAlloc(mfxHDL, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    if (request == nullptr || response == nullptr) {
        return MFX_ERR_NULL_PTR;
    }
    if ((request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) == 0) {
        return MFX_ERR_UNSUPPORTED;
    }
    const mfxU32 fourCC = request->Info.FourCC;
    if (fourCC != MFX_FOURCC_NV12 && fourCC != MFX_FOURCC_RGB4) {
        return MFX_ERR_UNSUPPORTED;
    }
    // NumFrameMin, as the session start raises it to the suggested count.
    const mfxU16 count = request->NumFrameMin;
    auto* mids = new (std::nothrow) mfxMemId[count];
    if (mids == nullptr) {
        return MFX_ERR_MEMORY_ALLOC;
    }
    for (mfxU16 i = 0; i < count; ++i) {
        ZAV_SYSMEM_FRAME* frame = CreateFrame(fourCC, request->Info.Width, request->Info.Height);
        if (frame == nullptr) {
            // Nothing of a failed pool survives: teardown frees only the
            // responses that were filled.
            ReleaseFrames(mids, i);
            return MFX_ERR_MEMORY_ALLOC;
        }
        mids[i] = frame;
    }
    response->mids = mids;
    response->NumFrameActual = count;
    return MFX_ERR_NONE;
}

mfxStatus MFX_CDECL SysMemLock(mfxHDL, mfxMemId mid, mfxFrameData* data) {
    auto* frame = static_cast<ZAV_SYSMEM_FRAME*>(mid);
    if (frame == nullptr || data == nullptr) {
        return MFX_ERR_NULL_PTR;
    }
    if (frame->dwFourCC == MFX_FOURCC_NV12) {
        data->Pitch = frame->wAlignedWidth;
        SetPlanePointers(data, ZavPlaneLayout::NV12, frame->pBuffer, frame->wAlignedHeight);
    } else {
        data->Pitch = static_cast<mfxU16>(frame->wAlignedWidth * 4);
        SetPlanePointers(data, ZavPlaneLayout::RGB4, frame->pBuffer, frame->wAlignedHeight);
    }
    return MFX_ERR_NONE;
}

mfxStatus MFX_CDECL SysMemUnlock(mfxHDL, mfxMemId, mfxFrameData* data) {
    if (data != nullptr) {
        ClearPlanePointers(data);
    }
    return MFX_ERR_NONE;
}

mfxStatus MFX_CDECL SysMemGetHDL(mfxHDL, mfxMemId, mfxHDL*) { return MFX_ERR_UNSUPPORTED; }

mfxStatus MFX_CDECL SysMemFree(mfxHDL, mfxFrameAllocResponse* response) {
    if (response == nullptr) {
        return MFX_ERR_NULL_PTR;
    }
    if (response->mids != nullptr) {
        ReleaseFrames(response->mids, response->NumFrameActual);
    }
    return MFX_ERR_NONE;
}

}  // namespace

void GetSysMemAllocator(mfxFrameAllocator* table) {
    FillAllocatorTable(table, SysMemAlloc, SysMemLock, SysMemUnlock, SysMemGetHDL, SysMemFree);
}
