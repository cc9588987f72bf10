// EncodeFrame: one host frame through VPP and ENCODE, and the task steps
// that frame submission shares with the drain.
#include <memory>
#include <new>
#include <utility>

#include "encoder/frame_copy.h"
#include "encoder/zav_encoder.h"
#include "platform/platform.h"

namespace {

constexpr int kSurfaceRetries = 25;

}  // namespace

mfxStatus CZavEncoder::GrowBitstream(CZavEncoderTask* task) {
    // Doubling past the cap would wrap 32 bits or ask for more than any
    // frame can need; the encoder's answer stands then.
    if (m_dwBitstreamSize > kMaxBitstreamSize / 2) return MFX_ERR_NOT_ENOUGH_BUFFER;
    m_dwBitstreamSize = m_dwBitstreamSize == 0 ? 1024 : m_dwBitstreamSize * 2;
    if (task->AllocBitstream(m_dwBitstreamSize) == nullptr) return MFX_ERR_MEMORY_ALLOC;
    return MFX_ERR_NONE;
}

mfxStatus CZavEncoder::SubmitToEncoder(mfxFrameSurface1* surface, CZavEncoderTask* task, mfxSyncPoint* syncp,
                                       bool retryNotEnoughBuffer) {
    for (;;) {
        *syncp = nullptr;
        mfxStatus sts = m_pEncode->EncodeFrameAsync(nullptr, surface, task->GetBitstream(), syncp);
        if (sts > MFX_ERR_NONE) {
            if (*syncp != nullptr) return MFX_ERR_NONE;
            if (sts == MFX_WRN_DEVICE_BUSY) zav::platform::SleepMilliseconds(1);
            continue;
        }
        if (sts == MFX_ERR_NOT_ENOUGH_BUFFER && retryNotEnoughBuffer) {
            sts = GrowBitstream(task);
            if (sts < MFX_ERR_NONE) return sts;
            continue;
        }
        return sts;
    }
}

mfxStatus CZavEncoder::RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp) {
    mfxStatus sts;
    for (;;) {
        *syncp = nullptr;
        sts = m_pVpp->RunFrameVPPAsync(in, out, nullptr, syncp);
        if (sts != MFX_WRN_DEVICE_BUSY) break;
        zav::platform::SleepMilliseconds(1);
    }
    if (sts < MFX_ERR_NONE) return sts;
    // At async depth 1 each step is finished before the next one starts.
    if (m_nAsyncDepth == 1 && sts == MFX_ERR_NONE) {
        mfxStatus waited = m_session.SyncOperation(*syncp, kZavSyncWaitMs);
        if (waited < MFX_ERR_NONE) return waited;
    }
    return sts;
}

mfxStatus CZavEncoder::CompleteTask(CZavEncoderTask* task) {
    std::unique_ptr<CZavEncoderTask> owned(task);
    mfxStatus sts = m_session.SyncOperation(owned->GetEncodeSyncPoint(), kZavSyncWaitMs);
    if (sts < MFX_ERR_NONE) return sts;
    sts = PackageBitstream(owned->GetBitstream());
    return sts < MFX_ERR_NONE ? sts : MFX_ERR_NONE;
}

std::unique_ptr<CZavEncoderTask> CZavEncoder::NewTask() const {
    std::unique_ptr<CZavEncoderTask> task(new (std::nothrow) CZavEncoderTask());
    if (task && task->AllocBitstream(m_dwBitstreamSize) == nullptr) task.reset();
    return task;
}

mfxStatus CZavEncoder::QueueTask(std::unique_ptr<CZavEncoderTask> task, mfxSyncPoint syncpVpp,
                                 mfxSyncPoint syncpEncode) {
    task->SetVppSyncPoint(syncpVpp);
    task->SetEncodeSyncPoint(syncpEncode);
    CZavEncoderTask* ready = PushTask(task.get());
    task.release();  // the queue or the completion below owns it now
    if (ready == nullptr) return MFX_ERR_NONE;
    return CompleteTask(ready);
}

mfxStatus CZavEncoder::EncodeFrame(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* data,
                                   uint64_t timestampUs) {
    try {
        int32_t vppIndex = FindFreeSurface(m_ppVppInSurfaces, m_wVppInSurfaces);
        for (int attempt = 0; vppIndex < 0 && attempt < kSurfaceRetries; ++attempt) {
            vppIndex = FindFreeSurface(m_ppVppInSurfaces, m_wVppInSurfaces);
            if (vppIndex < 0) zav::platform::SleepMilliseconds(1);
        }
        if (vppIndex < 0) return MFX_ERR_MEMORY_ALLOC;
        mfxFrameSurface1* vppIn = m_ppVppInSurfaces[vppIndex];

        // A frame larger than the size the session was started with would be
        // written past the surface.
        if (width > static_cast<int32_t>(vppIn->Info.CropW) || height > static_cast<int32_t>(vppIn->Info.CropH))
            return MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
        if (data == nullptr && width > 0 && height > 0) return MFX_ERR_NULL_PTR;
        if (m_allocator.Lock == nullptr || m_allocator.Unlock == nullptr) return MFX_ERR_NOT_INITIALIZED;

        mfxStatus sts = m_allocator.Lock(m_allocator.pthis, vppIn->Data.MemId, &vppIn->Data);
        if (sts < MFX_ERR_NONE) return sts;
        const mfxStatus copied = CopyFrameToSurface(vppIn, width, height, bitsPerPixel, data, timestampUs);
        // Unlocked even after a failed copy, so the surface is not left mapped.
        sts = m_allocator.Unlock(m_allocator.pthis, vppIn->Data.MemId, &vppIn->Data);
        if (copied < MFX_ERR_NONE) return copied;
        if (sts < MFX_ERR_NONE) return sts;

        const int32_t encIndex = FindFreeSurface(m_ppEncInSurfaces, m_wEncInSurfaces);
        if (encIndex < 0) return MFX_ERR_MEMORY_ALLOC;
        mfxFrameSurface1* encIn = m_ppEncInSurfaces[encIndex];

        mfxSyncPoint syncpVpp = nullptr;
        sts = RunVpp(vppIn, encIn, &syncpVpp);
        if (sts < MFX_ERR_NONE) return sts;

        std::unique_ptr<CZavEncoderTask> task = NewTask();
        if (!task) return MFX_ERR_MEMORY_ALLOC;

        mfxSyncPoint syncpEncode = nullptr;
        sts = SubmitToEncoder(encIn, task.get(), &syncpEncode, true);
        // The encoder took the surface but has nothing to hand out yet.
        if (sts == MFX_ERR_MORE_DATA) return MFX_ERR_NONE;
        if (sts < MFX_ERR_NONE) return sts;
        return QueueTask(std::move(task), syncpVpp, syncpEncode);
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}
