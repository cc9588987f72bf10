// Linux has no Direct3D: both hardware modes fail at session start as a
// missing Direct3D does, and their allocators refuse every operation.
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"

namespace {

mfxStatus RefuseAlloc(mfxHDL, mfxFrameAllocRequest*, mfxFrameAllocResponse*) { return MFX_ERR_UNSUPPORTED; }
mfxStatus RefuseLock(mfxHDL, mfxMemId, mfxFrameData*) { return MFX_ERR_UNSUPPORTED; }
mfxStatus RefuseGetHDL(mfxHDL, mfxMemId, mfxHDL*) { return MFX_ERR_UNSUPPORTED; }
mfxStatus RefuseFree(mfxHDL, mfxFrameAllocResponse*) { return MFX_ERR_UNSUPPORTED; }

void FillRefusingTable(mfxFrameAllocator* table) {
    // RefuseLock fills both the Lock and Unlock slots, whose signatures match; with every slot
    // set, a call gets MFX_ERR_UNSUPPORTED rather than jumping through a null pointer.
    FillAllocatorTable(table, RefuseAlloc, RefuseLock, RefuseLock, RefuseGetHDL, RefuseFree);
}

}  // namespace

mfxStatus CreateD3D9Device(mfxSession, mfxHDL* deviceManager) {
    // Cleared even though creation fails, so the caller's handle holds null and not a stale value;
    // a null argument is tolerated.
    if (deviceManager) *deviceManager = nullptr;
    return MFX_ERR_DEVICE_FAILED;
}

// Creation here never yields an object, so release and abandon hold no state and may run in any
// order.
void ReleaseD3D9Device() {}
void AbandonD3D9Device() {}

mfxStatus CreateD3D11Device(mfxSession, mfxHDL* device) {
    if (device) *device = nullptr;
    return MFX_ERR_DEVICE_FAILED;
}

void ReleaseD3D11Device() {}
void AbandonD3D11Device() {}

void GetD3D9Allocator(mfxFrameAllocator* table) { FillRefusingTable(table); }
void GetD3D11Allocator(mfxFrameAllocator* table) { FillRefusingTable(table); }
