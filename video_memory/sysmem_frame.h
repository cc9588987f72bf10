// One frame of the system-memory allocator: its memory id points to this.
#ifndef ZAV_VIDEO_MEMORY_SYSMEM_FRAME_H
#define ZAV_VIDEO_MEMORY_SYSMEM_FRAME_H

#include <cstdint>

#include <mfxvideo.h>

struct ZAV_SYSMEM_FRAME {
    mfxU32 dwFourCC;       // MFX_FOURCC_NV12 or MFX_FOURCC_RGB4
    mfxU16 wAlignedWidth;  // width rounded up to 32, in 16 bits
    mfxU16 wAlignedHeight; // height rounded up to 32, in 16 bits
    mfxU8* pBuffer;        // malloc'd pixels: NV12 W*H*3/2 bytes, RGB4 W*H*4
};

// A dimension rounded up to a multiple of 32 in 16 bits (wraps to 0 near 65535).
mfxU16 AlignSysMemDimension(mfxU16 value);
// Bytes of one frame's pixel buffer, in 64 bits so no product wraps; 0 for a
// format the allocator does not make.
uint64_t SysMemFrameBytes(mfxU32 fourCC, mfxU16 alignedWidth, mfxU16 alignedHeight);

#endif
