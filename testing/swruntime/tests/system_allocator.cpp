/*
 * Hands out frames from ordinary heap memory through a table of callbacks whose pthis leads back
 * to the TestAllocator object. Alloc gives out each frame's address as its memory id, Lock turns
 * that id back into plane pointers and a pitch, and Unlock clears the pointers. Frames and id
 * lists belong to the object until it is destroyed, as Free releases nothing, so it must outlive
 * every user of the table.
 */
#include "system_allocator.h"

#include <algorithm>

TestAllocator::TestAllocator() {
    m_table.pthis = this;
    m_table.Alloc = Alloc;
    m_table.Lock = Lock;
    m_table.Unlock = Unlock;
    m_table.GetHDL = GetHDL;
    m_table.Free = Free;
}

mfxStatus TestAllocator::Alloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    auto* self = static_cast<TestAllocator*>(pthis);
    if (!(request->Type & MFX_MEMTYPE_SYSTEM_MEMORY)) return MFX_ERR_UNSUPPORTED;
    const mfxFrameInfo& info = request->Info;
    std::vector<mfxMemId> mids;
    for (mfxU16 i = 0; i < request->NumFrameSuggested; ++i) {
        auto frame = std::make_unique<Frame>();
        frame->info = info;
        const bool rgb = info.FourCC == MFX_FOURCC_RGB4;
        frame->pitch = rgb ? info.Width * 4u : info.Width;
        // NV12 takes 12 bits a pixel: 64x48 gives 3072 luma and 1536 chroma bytes, 4608 in all.
        // RGB4 takes 64 * 4 * 48 = 12288.
        frame->bytes.assign(rgb ? frame->pitch * info.Height : frame->pitch * info.Height * 3u / 2, 0);
        mids.push_back(frame.get());
        self->m_frames.push_back(std::move(frame));
    }
    self->m_midLists.push_back(std::move(mids));
    // This pointer stays good when m_midLists grows later, because moving a vector keeps its heap
    // block.
    response->mids = self->m_midLists.back().data();
    response->NumFrameActual = request->NumFrameSuggested;
    return MFX_ERR_NONE;
}

mfxStatus TestAllocator::Lock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    auto* self = static_cast<TestAllocator*>(pthis);
    auto* frame = static_cast<Frame*>(mid);
    ++self->m_locks;
    std::uint8_t* base = frame->bytes.data();
    data->PitchHigh = static_cast<mfxU16>(frame->pitch >> 16);
    data->PitchLow = static_cast<mfxU16>(frame->pitch & 0xFFFF);
    if (frame->info.FourCC == MFX_FOURCC_RGB4) {
        data->B = base;
        data->G = base + 1;
        data->R = base + 2;
        data->A = base + 3;
    } else {
        data->Y = base;
        data->UV = base + frame->pitch * frame->info.Height;
        data->V = data->UV + 1;
    }
    return MFX_ERR_NONE;
}

mfxStatus TestAllocator::Unlock(mfxHDL pthis, mfxMemId, mfxFrameData* data) {
    ++static_cast<TestAllocator*>(pthis)->m_unlocks;
    // These four cover the colour pointers too, since R, G and B share unions with Y, U and V.
    data->Y = data->U = data->V = data->A = nullptr;
    return MFX_ERR_NONE;
}

mfxStatus TestAllocator::GetHDL(mfxHDL, mfxMemId, mfxHDL*) { return MFX_ERR_UNSUPPORTED; }

mfxStatus TestAllocator::Free(mfxHDL, mfxFrameAllocResponse*) { return MFX_ERR_NONE; }
