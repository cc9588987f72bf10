// The one plane-pointer rule that the system-memory, Direct3D 9 and
// Direct3D 11 allocators share, so a frame reads the same whoever made it.
#include "video_memory/frame_allocator.h"

#include <cstddef>

void SetPlanePointers(mfxFrameData* data, ZavPlaneLayout layout, mfxU8* base, mfxU32 rows) {
    const size_t plane = static_cast<size_t>(rows) * data->Pitch;
    switch (layout) {
        case ZavPlaneLayout::NV12:
            data->Y = base;
            data->UV = base + plane;
            data->V = data->UV + 1;
            break;
        case ZavPlaneLayout::RGB4:  // bytes B, G, R, A per pixel
            data->B = base;
            data->G = base + 1;
            data->R = base + 2;
            data->A = base + 3;
            break;
        case ZavPlaneLayout::YUY2:  // Y0 U Y1 V
            data->Y = base;
            data->U = base + 1;
            data->V = base + 3;
            break;
        case ZavPlaneLayout::YV12:  // Y, then the V plane, then the U plane
            data->Y = base;
            data->V = base + plane;
            data->U = data->V + plane / 4;
            break;
        case ZavPlaneLayout::P8:
            data->Y = base;
            data->U = nullptr;
            data->V = nullptr;
            break;
    }
}

void ClearPlanePointers(mfxFrameData* data) {
    data->Pitch = 0;
    data->Y = nullptr;
    data->U = nullptr;
    data->V = nullptr;
    data->A = nullptr;
}
