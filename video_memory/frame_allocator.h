// The frame allocator contract shared by the three allocators (system
// memory, Direct3D 9, Direct3D 11): an mfxFrameAllocator table whose pthis
// stays null, state kept module-wide, and one rule for the plane pointers.
#ifndef ZAV_VIDEO_MEMORY_FRAME_ALLOCATOR_H
#define ZAV_VIDEO_MEMORY_FRAME_ALLOCATOR_H

#include <cstdint>

#include <mfxvideo.h>

// Request bits of the access intent, read by the Direct3D 11 allocator. They
// are the plug-in's own only on the requests it makes itself (external
// frames); in a request the runtime makes for its internal frames the same
// bits are the SDK's MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET and
// MFX_MEMTYPE_FROM_ENC.
constexpr mfxU16 MEMTYPE_READ_BACK = 0x1000;
constexpr mfxU16 MEMTYPE_WRITE_BACK = 0x2000;

// A request the video-memory allocators serve: one for video memory of a
// kind they make (decoder or processor render targets).
inline bool IsVideoMemoryRequest(mfxU16 type) {
    if (type & MFX_MEMTYPE_SYSTEM_MEMORY) return false;
    return (type & (MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET)) != 0;
}

enum class ZavPlaneLayout { NV12, RGB4, YUY2, YV12, P8 };

// Fills the plane pointers of data for a frame whose pixels start at base,
// with rows rows of data->Pitch bytes (Pitch must already be set).
void SetPlanePointers(mfxFrameData* data, ZavPlaneLayout layout, mfxU8* base, mfxU32 rows);
// Clears Pitch and the Y, U, V and A pointers, as every Unlock does.
void ClearPlanePointers(mfxFrameData* data);

// Sets table to the five operations given, pthis and the reserved words
// zero; a null table is ignored.
inline void FillAllocatorTable(mfxFrameAllocator* table, decltype(mfxFrameAllocator::Alloc) alloc,
                               decltype(mfxFrameAllocator::Lock) lock, decltype(mfxFrameAllocator::Unlock) unlock,
                               decltype(mfxFrameAllocator::GetHDL) getHdl, decltype(mfxFrameAllocator::Free) free) {
    if (!table) return;
    *table = mfxFrameAllocator{};
    table->Alloc = alloc;
    table->Lock = lock;
    table->Unlock = unlock;
    table->GetHDL = getHdl;
    table->Free = free;
}

// The five operations of each allocator, pthis left null.
void GetSysMemAllocator(mfxFrameAllocator* table);
void GetD3D9Allocator(mfxFrameAllocator* table);
void GetD3D11Allocator(mfxFrameAllocator* table);

#endif
