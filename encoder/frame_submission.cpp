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
    const uint32_t budget = RetryBudgetMs();
    // After a lost frame the stream starts again from a picture that refers
    // to nothing before it.
    mfxEncodeCtrl* ctrl = surface != nullptr && m_forceIdr ? task->KeyFrameControl() : nullptr;
    for (;;) {
        *syncp = nullptr;
        mfxStatus sts = m_pEncode->EncodeFrameAsync(ctrl, surface, task->GetBitstream(), syncp);
        if (sts > MFX_ERR_NONE) {
            if (*syncp == nullptr) {
                if (zav::platform::ElapsedSince(start) >= budget) {
                    SetStall(sts, nullptr, nullptr);
                    return sts;
                }
                clock.sleep(1);
                continue;
            }
            sts = MFX_ERR_NONE;
        }
        if (sts == MFX_ERR_NOT_ENOUGH_BUFFER) {
            sts = GrowBitstream(task);
            if (sts < MFX_ERR_NONE) return sts;
            continue;
        }
        if (ctrl != nullptr && (sts == MFX_ERR_NONE || sts == MFX_ERR_MORE_DATA)) m_forceIdr = false;
        return sts;
    }
}

// MFX_ERR_NONE when VPP took the frame (and, at async depth 1, finished it);
// anything else ends the caller with that status.
mfxStatus CZavEncoder::RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out, mfxSyncPoint* syncp) {
    const zav::platform::RetryClock& clock = zav::platform::GetRetryClock();
    const uint32_t start = clock.now();
    const uint32_t budget = RetryBudgetMs();
    mfxStatus sts;
    for (;;) {
        *syncp = nullptr;
        sts = m_pVpp->RunFrameVPPAsync(in, out, nullptr, syncp);
        // Busy, or any warning without a sync point: VPP took nothing, and
        // going on would hand ENCODE a surface it never wrote.
        if (sts <= MFX_ERR_NONE || *syncp != nullptr) break;
        if (zav::platform::ElapsedSince(start) >= budget) {
            SetStall(sts, nullptr, nullptr);
            return sts;
        }
        clock.sleep(1);
    }
    if (sts < MFX_ERR_NONE) return sts;
    // At async depth 1 each step is finished before the next one starts.
    if (m_nAsyncDepth == 1 && sts == MFX_ERR_NONE) {
        sts = WaitFor(*syncp, WaitBudgetMs());
        if (sts == MFX_WRN_IN_EXECUTION) SetStall(sts, *syncp, nullptr);
        return sts;
    }
    return MFX_ERR_NONE;
}

mfxStatus CZavEncoder::WaitFor(mfxSyncPoint syncp, mfxU32 waitMs) {
    const mfxStatus sts = m_session.SyncOperation(syncp, waitMs);
    if (sts == MFX_WRN_IN_EXECUTION) return sts;
    return sts < MFX_ERR_NONE ? sts : MFX_ERR_NONE;
}

mfxU32 CZavEncoder::WaitBudgetMs() const {
    if (!m_draining) return kZavSyncWaitMs;
    const uint32_t used = m_drainSpentMs + zav::platform::ElapsedSince(m_drainStartMs);
    return used >= kZavSyncWaitMs ? 0 : kZavSyncWaitMs - used;
}

uint32_t CZavEncoder::RetryBudgetMs() const {
    if (m_retryOnce) return 0;
    return m_draining ? WaitBudgetMs() : kZavRetryBudgetMs;
}

void CZavEncoder::SetStall(mfxStatus why, mfxSyncPoint syncp, CZavEncoderTask* task) {
    m_stallStatus = why;
    m_stalledSync = syncp;
    m_stalledTask = task;
}

void CZavEncoder::ClearStall() {
    m_stallStatus = MFX_ERR_NONE;
    m_stalledSync = nullptr;
    m_stalledTask = nullptr;
}

void CZavEncoder::GiveUp(mfxStatus why) {
    if (m_lossStatus == MFX_ERR_NONE) m_lossStatus = why;
    m_forceIdr = true;
    m_dropUntilIdr = true;
}

mfxStatus CZavEncoder::Deliver(CZavEncoderTask* task) {
    std::unique_ptr<CZavEncoderTask> owned(task);
    mfxBitstream* bitstream = owned->GetBitstream();
    if (m_dropUntilIdr) {
        // It refers to the lost frame; a host that wrote it would hold a
        // stream that does not decode.
        if ((bitstream->FrameType & MFX_FRAMETYPE_IDR) == 0) return MFX_ERR_NONE;
        m_dropUntilIdr = false;
    }
    const mfxStatus sts = PackageBitstream(bitstream);
    if (sts != MFX_ERR_NONE) {
        GiveUp(sts);
        return sts;
    }
    ++m_framesDelivered;
    return MFX_ERR_NONE;
}

mfxStatus CZavEncoder::CompleteTask(CZavEncoderTask* task) {
    std::unique_ptr<CZavEncoderTask> owned(task);
    const mfxStatus sts = WaitFor(owned->GetEncodeSyncPoint(), WaitBudgetMs());
    if (sts == MFX_WRN_IN_EXECUTION) {
        // Freeing the buffer would let the runtime write into freed memory;
        // the task stays the oldest, ahead of the queue.
        SetStall(sts, owned->GetEncodeSyncPoint(), owned.get());
        owned.release();
        return sts;
    }
    if (sts != MFX_ERR_NONE) {
        GiveUp(sts);
        return sts;
    }
    return Deliver(owned.release());
}

mfxStatus CZavEncoder::CheckStall() {
    if (m_stalledSync == nullptr) {
        // A stage that stayed busy: this call tries it once, no more.
        ClearStall();
        m_retryOnce = true;
        return MFX_ERR_NONE;
    }
    const mfxStatus sts = WaitFor(m_stalledSync, 0);
    if (sts == MFX_WRN_IN_EXECUTION) return m_stallStatus;
    std::unique_ptr<CZavEncoderTask> task(m_stalledTask);
    ClearStall();
    // A VPP step: its frame was never submitted, nothing to deliver.
    if (!task) return sts;
    if (sts != MFX_ERR_NONE) {
        GiveUp(sts);
        return sts;
    }
    return Deliver(task.release());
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
        m_retryOnce = false;
        // A stalled session takes no frame and waits for nothing, until the
        // stall clears.
        if (m_stallStatus != MFX_ERR_NONE) {
            const mfxStatus stalled = CheckStall();
            if (stalled != MFX_ERR_NONE) return stalled;
        }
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
        // A VPP that still collects input keeps the frame: it comes out at
        // the drain.
        if (sts == MFX_ERR_MORE_DATA) ++m_framesTaken;
        if (sts != MFX_ERR_NONE) return sts;

        std::unique_ptr<CZavEncoderTask> task = NewTask();
        if (!task) return MFX_ERR_MEMORY_ALLOC;

        mfxSyncPoint syncpEncode = nullptr;
        sts = SubmitToEncoder(encIn, task.get(), &syncpEncode);
        // The encoder took the surface but has nothing to hand out yet.
        if (sts == MFX_ERR_MORE_DATA) {
            ++m_framesTaken;
            return MFX_ERR_NONE;
        }
        if (sts != MFX_ERR_NONE) return sts;
        // Below the queue's depth the task completed now is this frame's own.
        const bool ownFrame = m_nAsyncDepth <= 1;
        ++m_framesTaken;
        sts = QueueTask(std::move(task), syncpVpp, syncpEncode);
        // A frame in execution past the wait is kept and delivered in its
        // place; the calls after it fail fast until it finishes.
        if (sts == MFX_ERR_NONE || sts == MFX_WRN_IN_EXECUTION) return MFX_ERR_NONE;
        // This frame is lost with the failure: the host may send it again.
        if (ownFrame) {
            --m_framesTaken;
            return sts;
        }
        // An older frame failed; this one is taken, and StopEncoding reports
        // the loss.
        return MFX_ERR_NONE;
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}
