// EncodeFrame: one host frame through VPP and ENCODE, and the task steps
// that frame submission shares with the drain.
#include <memory>
#include <new>
#include <utility>

#include "encoder/frame_copy.h"
#include "encoder/zav_encoder.h"
#include "platform/retry_clock.h"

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

// The answer of a call that may be tried again: a positive status without a
// sync point means nothing was done. Tries again after 1 ms while the budget
// lasts; past it the last answer stands, and the caller fails with it.
mfxStatus CZavEncoder::SubmitToEncoder(mfxFrameSurface1* surface, CZavEncoderTask* task, mfxSyncPoint* syncp) {
    const zav::platform::RetryClock& clock = zav::platform::GetRetryClock();
    const uint32_t start = clock.now();
    for (;;) {
        *syncp = nullptr;
        mfxStatus sts = m_pEncode->EncodeFrameAsync(nullptr, surface, task->GetBitstream(), syncp);
        if (sts > MFX_ERR_NONE) {
            if (*syncp != nullptr) return MFX_ERR_NONE;
            if (zav::platform::ElapsedSince(start) >= kZavRetryBudgetMs) return sts;
            clock.sleep(1);
            continue;
        }
        if (sts == MFX_ERR_NOT_ENOUGH_BUFFER) {
            sts = GrowBitstream(task);
            if (sts < MFX_ERR_NONE) return sts;
            continue;
        }
        return sts;
    }
}

// MFX_ERR_NONE when VPP took the frame (and, at async depth 1, finished it);
// anything else ends the caller with that status.
mfxStatus CZavEncoder::RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp) {
    const zav::platform::RetryClock& clock = zav::platform::GetRetryClock();
    const uint32_t start = clock.now();
    mfxStatus sts;
    for (;;) {
        *syncp = nullptr;
        sts = m_pVpp->RunFrameVPPAsync(in, out, nullptr, syncp);
        // Busy, or any warning without a sync point: VPP took nothing, and
        // going on would hand ENCODE a surface it never wrote.
        if (sts <= MFX_ERR_NONE || *syncp != nullptr) break;
        if (zav::platform::ElapsedSince(start) >= kZavRetryBudgetMs) return sts;
        clock.sleep(1);
    }
    if (sts < MFX_ERR_NONE) return sts;
    // At async depth 1 each step is finished before the next one starts.
    if (m_nAsyncDepth == 1 && sts == MFX_ERR_NONE) return WaitFor(*syncp);
    return MFX_ERR_NONE;
}

mfxStatus CZavEncoder::WaitFor(mfxSyncPoint syncp, mfxU32 waitMs) {
    const mfxStatus sts = m_session.SyncOperation(syncp, waitMs);
    if (sts == MFX_WRN_IN_EXECUTION) return sts;
    return sts < MFX_ERR_NONE ? sts : MFX_ERR_NONE;
}

mfxStatus CZavEncoder::CompleteTask(CZavEncoderTask* task) {
    std::unique_ptr<CZavEncoderTask> owned(task);
    const mfxStatus sts = WaitFor(owned->GetEncodeSyncPoint());
    if (sts == MFX_WRN_IN_EXECUTION) {
        // Freeing the buffer would let the runtime write into freed memory.
        // Should even this small list not grow, the task is leaked on
        // purpose: a lost buffer is better than a corrupted heap.
        CZavEncoderTask* hung = owned.release();
        m_hungTasks.AddTail(hung);
        return sts;
    }
    if (sts != MFX_ERR_NONE) return sts;
    return PackageBitstream(owned->GetBitstream());
}

mfxStatus CZavEncoder::CollectHungTasks() {
    if (m_hungTasks.IsEmpty()) return MFX_ERR_NONE;
    const uint32_t start = zav::platform::GetRetryClock().now();
    // Oldest first; one still running goes back to the tail, which keeps the
    // order of those that stay.
    for (size_t left = m_hungTasks.GetCount(); left > 0; --left) {
        CZavEncoderTask* task = m_hungTasks.RemoveHead();
        const uint32_t elapsed = zav::platform::ElapsedSince(start);
        const mfxU32 remaining = elapsed >= kZavSyncWaitMs ? 0 : kZavSyncWaitMs - elapsed;
        const mfxStatus sts = WaitFor(task->GetEncodeSyncPoint(), remaining);
        if (sts == MFX_WRN_IN_EXECUTION) {
            m_hungTasks.AddTail(task);  // the place it just left: cannot fail
            continue;
        }
        std::unique_ptr<CZavEncoderTask> owned(task);
        // A failed operation loses its frame; the call whose wait ran out
        // has already reported it.
        if (sts != MFX_ERR_NONE) continue;
        const mfxStatus packaged = PackageBitstream(owned->GetBitstream());
        if (packaged != MFX_ERR_NONE) return packaged;
    }
    return MFX_ERR_NONE;
}

mfxStatus CZavEncoder::FindSurfaceCompletingTasks(mfxFrameSurface1** surfaces, mfxU16 count, int retries,
                                                  int32_t* index) {
    *index = FindFreeSurface(surfaces, count);
    while (*index < 0) {
        CZavEncoderTask* oldest = PushTask(nullptr);
        if (oldest == nullptr) break;
        const mfxStatus sts = CompleteTask(oldest);
        if (sts != MFX_ERR_NONE) return sts;
        *index = FindFreeSurface(surfaces, count);
    }
    // Nothing left to complete: the surfaces are held elsewhere, and only
    // time can free them. The budget starts here, not before the waits.
    const zav::platform::RetryClock& clock = zav::platform::GetRetryClock();
    const uint32_t start = clock.now();
    for (int attempt = 0; *index < 0; ++attempt) {
        if (attempt >= retries || zav::platform::ElapsedSince(start) >= kZavRetryBudgetMs)
            return MFX_ERR_MEMORY_ALLOC;
        clock.sleep(1);
        *index = FindFreeSurface(surfaces, count);
    }
    return MFX_ERR_NONE;
}

std::unique_ptr<CZavEncoderTask> CZavEncoder::NewTask() {
    if (m_nAsyncDepth > 1 && !m_taskQueue.Reserve(m_taskQueue.GetCount() + 1)) return nullptr;
    std::unique_ptr<CZavEncoderTask> task(new (std::nothrow) CZavEncoderTask());
    if (task && task->AllocBitstream(m_dwBitstreamSize) == nullptr) task.reset();
    return task;
}

mfxStatus CZavEncoder::QueueTask(std::unique_ptr<CZavEncoderTask> task, mfxSyncPoint syncpVpp,
                                 mfxSyncPoint syncpEncode) {
    task->SetVppSyncPoint(syncpVpp);
    task->SetEncodeSyncPoint(syncpEncode);
    // Nothing below allocates: the queue or the completion owns the task now.
    CZavEncoderTask* ready = PushTask(task.release());
    if (ready == nullptr) return MFX_ERR_NONE;
    return CompleteTask(ready);
}

mfxStatus CZavEncoder::EncodeFrame(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* data,
                                   uint64_t timestampUs) {
    try {
        int32_t vppIndex = -1;
        mfxStatus sts = FindSurfaceCompletingTasks(m_ppVppInSurfaces, m_wVppInSurfaces, kSurfaceRetries, &vppIndex);
        if (sts != MFX_ERR_NONE) return sts;
        mfxFrameSurface1* vppIn = m_ppVppInSurfaces[vppIndex];

        // A frame larger than the size the session was started with would be
        // written past the surface.
        if (width > static_cast<int32_t>(vppIn->Info.CropW) || height > static_cast<int32_t>(vppIn->Info.CropH))
            return MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
        if (data == nullptr && width > 0 && height > 0) return MFX_ERR_NULL_PTR;
        if (m_allocator.Lock == nullptr || m_allocator.Unlock == nullptr) return MFX_ERR_NOT_INITIALIZED;

        sts = m_allocator.Lock(m_allocator.pthis, vppIn->Data.MemId, &vppIn->Data);
        if (sts < MFX_ERR_NONE) return sts;
        const mfxStatus copied = CopyFrameToSurface(vppIn, width, height, bitsPerPixel, data, timestampUs);
        // Unlocked even after a failed copy, so the surface is not left mapped.
        sts = m_allocator.Unlock(m_allocator.pthis, vppIn->Data.MemId, &vppIn->Data);
        if (copied < MFX_ERR_NONE) return copied;
        if (sts < MFX_ERR_NONE) return sts;

        int32_t encIndex = -1;
        sts = FindSurfaceCompletingTasks(m_ppEncInSurfaces, m_wEncInSurfaces, 0, &encIndex);
        if (sts != MFX_ERR_NONE) return sts;
        mfxFrameSurface1* encIn = m_ppEncInSurfaces[encIndex];

        mfxSyncPoint syncpVpp = nullptr;
        sts = RunVpp(vppIn, encIn, &syncpVpp);
        if (sts != MFX_ERR_NONE) return sts;

        std::unique_ptr<CZavEncoderTask> task = NewTask();
        if (!task) return MFX_ERR_MEMORY_ALLOC;

        mfxSyncPoint syncpEncode = nullptr;
        sts = SubmitToEncoder(encIn, task.get(), &syncpEncode);
        // The encoder took the surface but has nothing to hand out yet.
        if (sts == MFX_ERR_MORE_DATA) return MFX_ERR_NONE;
        if (sts != MFX_ERR_NONE) return sts;
        return QueueTask(std::move(task), syncpVpp, syncpEncode);
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}
