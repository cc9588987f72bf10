// The frame request session start makes of an allocator, at a given size.
#ifndef ZAV_TESTS_WINE_D3D_ALLOC_REQUEST_H
#define ZAV_TESTS_WINE_D3D_ALLOC_REQUEST_H

#include <mfxvideo.h>

inline mfxFrameAllocRequest AllocRequest(mfxU32 fourcc, mfxU16 type, mfxU16 frames, mfxU16 width, mfxU16 height) {
    mfxFrameAllocRequest request{};
    request.Info.FourCC = fourcc;
    request.Info.Width = width;
    request.Info.Height = height;
    request.Info.CropW = width;
    request.Info.CropH = height;
    request.Type = type;
    request.NumFrameMin = frames;
    request.NumFrameSuggested = frames;
    return request;
}

#endif
