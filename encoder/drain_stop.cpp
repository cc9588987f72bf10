// StopEncoder drains VPP, ENCODE and the task queue into the output queue;
// ReleaseSession tears the session down.
#include <memory>
#include <new>
#include <utility>

#include "encoder/zav_encoder.h"
#include "platform/retry_clock.h"
#include "video_memory/d3d_devices.h"

namespace {

void DeletePool(mfxFrameSurface1**& pool, mfxU16& count) {
    if (pool != nullptr) {
        for (mfxU16 i = 0; i < count; ++i) delete pool[i];
        delete[] pool;
        pool = nullptr;
    }
    count = 0;
}

}  // namespace

mfxStatus CZavEncoder::Drain() {
    // A frame whose wait ran out is older than anything still queued: it is
    // waited for first, within what is left of the drain budget.
    if (m_stalledTask != nullptr) {
        CZavEncoderTask* stalled = m_stalledTask;
        ClearStall();
        const mfxStatus sts = CompleteTask(stalled);
        if (sts != MFX_ERR_NONE) return sts;
    }
    ClearStall();

    // Phase 1: frames still inside VPP.
    for (;;) {
        // The drain fails only when nothing is left in flight.
        int32_t encIndex = -1;
        mfxStatus sts = FindSurfaceCompletingTasks(m_ppEncInSurfaces, m_wEncInSurfaces, 0, &encIndex);
        if (sts != MFX_ERR_NONE) return sts;
        mfxFrameSurface1* encIn = m_ppEncInSurfaces[encIndex];

        mfxSyncPoint syncpVpp = nullptr;
        sts = RunVpp(nullptr, encIn, &syncpVpp);
        if (sts == MFX_ERR_MORE_DATA) break;
        if (sts != MFX_ERR_NONE) return sts;

        std::unique_ptr<CZavEncoderTask> task = NewTask();
        if (!task) return MFX_ERR_MEMORY_ALLOC;
        mfxSyncPoint syncpEncode = nullptr;
        sts = SubmitToEncoder(encIn, task.get(), &syncpEncode);
        if (sts == MFX_ERR_MORE_DATA) break;
        if (sts != MFX_ERR_NONE) return sts;
        sts = QueueTask(std::move(task), syncpVpp, syncpEncode);
        if (sts != MFX_ERR_NONE) return sts;
    }

    // Phase 2: frames ENCODE still holds. A frame larger than the buffer
    // grows it here too, or the last frames of a recording were lost.
    for (;;) {
        std::unique_ptr<CZavEncoderTask> task = NewTask();
        if (!task) return MFX_ERR_MEMORY_ALLOC;
        mfxSyncPoint syncpEncode = nullptr;
        mfxStatus sts = SubmitToEncoder(nullptr, task.get(), &syncpEncode);
        if (sts == MFX_ERR_MORE_DATA) break;
        if (sts != MFX_ERR_NONE) return sts;
        // A frame of the final encoder flush has no VPP step.
        sts = QueueTask(std::move(task), nullptr, syncpEncode);
        if (sts != MFX_ERR_NONE) return sts;
    }

    // Phase 3: the tasks still queued, oldest first.
    for (CZavEncoderTask* ready = PushTask(nullptr); ready != nullptr; ready = PushTask(nullptr)) {
        const mfxStatus sts = CompleteTask(ready);
        if (sts != MFX_ERR_NONE) return sts;
    }
    return MFX_ERR_NONE;
}

void CZavEncoder::CollectWithoutWaiting(CZavEncoderTask* task) {
    const mfxStatus sts = WaitFor(task->GetEncodeSyncPoint(), 0);
    if (sts == MFX_ERR_NONE) {
        Deliver(task);
        return;
    }
    GiveUp(sts);
    if (sts == MFX_WRN_IN_EXECUTION) {
        // Its buffer stays until the session is closed. Should even this
        // small list not grow, the task is leaked on purpose: a lost buffer
        // is better than a corrupted heap.
        m_hungTasks.AddTail(task);
        return;
    }
    delete task;
}

void CZavEncoder::CollectFinished() {
    if (m_stalledTask != nullptr) {
        CZavEncoderTask* stalled = m_stalledTask;
        ClearStall();
        CollectWithoutWaiting(stalled);
    }
    ClearStall();
    for (CZavEncoderTask* task = PushTask(nullptr); task != nullptr; task = PushTask(nullptr))
        CollectWithoutWaiting(task);
}

mfxStatus CZavEncoder::SessionResult(mfxStatus drainStatus) const {
    if (m_framesDelivered >= m_framesTaken) return MFX_ERR_NONE;
    if (m_lossStatus != MFX_ERR_NONE) return m_lossStatus;
    // Frames held inside a stage that failed.
    return drainStatus != MFX_ERR_NONE ? drainStatus : MFX_ERR_ABORTED;
}

namespace {

// Memory that ran out, or no session at all: the runtime still works, and a
// later drain may still collect everything.
bool KeepsSessionOpen(mfxStatus sts) { return sts == MFX_ERR_MEMORY_ALLOC || sts == MFX_ERR_NOT_ENOUGH_BUFFER; }

}  // namespace

mfxStatus CZavEncoder::StopEncoder() {
    try {
        // Every drain of a session takes from one budget: a stall that made
        // the stop give up is not waited for again by the start's drain or
        // Uninit.
        struct DrainScope {
            CZavEncoder& encoder;
            explicit DrainScope(CZavEncoder& e) : encoder(e) {
                encoder.m_draining = true;
                encoder.m_retryOnce = false;
                encoder.m_drainStartMs = zav::platform::GetRetryClock().now();
            }
            ~DrainScope() {
                encoder.m_draining = false;
                if (static_cast<mfxSession>(encoder.m_session) == nullptr) return;
                const uint32_t spent = encoder.m_drainSpentMs + zav::platform::ElapsedSince(encoder.m_drainStartMs);
                encoder.m_drainSpentMs = spent > kZavSyncWaitMs ? kZavSyncWaitMs : spent;
            }
        } scope(*this);

        const mfxStatus drained = Drain();
        if (KeepsSessionOpen(drained)) return drained;
        // A stage that failed or a GPU that stayed stalled ends the session:
        // what had finished is still delivered, in order, and the next start
        // makes a new device.
        if (drained != MFX_ERR_NONE) CollectFinished();
        const mfxStatus result = SessionResult(drained);
        ReleaseSession();
        return result;
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}

namespace {

// What a session that the runtime refused to close still uses stays
// allocated for the life of the process. It is a leak on purpose, bounded by
// one session's pools and tasks for each refusal: freeing it would hand the
// live runtime freed memory. The list keeps it reachable.
void KeepForLiveSession(void* memory) {
    static auto* kept = new (std::nothrow) CZavQueue<void*>();
    if (memory != nullptr && kept != nullptr) kept->AddTail(memory);
}

void KeepTasksForLiveSession(CZavQueue<CZavEncoderTask*>& tasks) {
    while (!tasks.IsEmpty()) KeepForLiveSession(tasks.RemoveHead());
}

void DeleteTasks(CZavQueue<CZavEncoderTask*>& tasks) {
    while (!tasks.IsEmpty()) delete tasks.RemoveHead();
}

}  // namespace

// The wrapper's own Close forgets the handle whatever the runtime answers;
// here a refusal is seen, and then nothing the session references is freed.
void CZavEncoder::CloseSession() {
    // A stalled task belongs to the session too.
    if (m_stalledTask != nullptr && !m_hungTasks.AddTail(m_stalledTask)) {
        // Leaked on purpose rather than freed under a live runtime.
    }
    ClearStall();
    const mfxSession session = m_session;
    const mfxStatus sts = m_session.Close();
    if (session == nullptr || sts >= MFX_ERR_NONE) {
        // Tasks of a failed drain and tasks whose wait ran out belong to the
        // session just closed; no later session can wait for them.
        DeleteTasks(m_taskQueue);
        DeleteTasks(m_hungTasks);
        return;
    }
    KeepTasksForLiveSession(m_taskQueue);
    KeepTasksForLiveSession(m_hungTasks);
    for (mfxFrameSurface1** pool : {m_ppVppInSurfaces, m_ppEncInSurfaces}) {
        if (pool == nullptr) continue;
        KeepForLiveSession(pool);  // the surfaces hang off the array
    }
    m_ppVppInSurfaces = nullptr;
    m_ppEncInSurfaces = nullptr;
    m_wVppInSurfaces = 0;
    m_wEncInSurfaces = 0;
    KeepForLiveSession(m_vppDoNotUse.AlgList);
    m_vppDoNotUse.AlgList = nullptr;
    // The frames stay allocated: their responses are forgotten, not freed.
    KeepForLiveSession(m_vppInResponse.mids);
    KeepForLiveSession(m_encInResponse.mids);
    m_vppInResponse = mfxFrameAllocResponse();
    m_encInResponse = mfxFrameAllocResponse();
    // The session's device stays too, out of reach of every later release.
    if (m_dwD3DMode == 1) {
        AbandonD3D9Device();
    } else if (m_dwD3DMode == 2) {
        AbandonD3D11Device();
    }
}

// Copes with any partial state a failed start leaves, and with being run
// again on nothing.
void CZavEncoder::ReleaseSession() {
    if (m_pEncode != nullptr) m_pEncode->Close();
    if (m_pVpp != nullptr) m_pVpp->Close();
    delete m_pEncode;
    m_pEncode = nullptr;
    delete m_pVpp;
    m_pVpp = nullptr;
    CloseSession();

    DeletePool(m_ppVppInSurfaces, m_wVppInSurfaces);
    DeletePool(m_ppEncInSurfaces, m_wEncInSurfaces);

    delete[] m_vppDoNotUse.AlgList;
    m_vppDoNotUse.AlgList = nullptr;

    if (m_allocator.Free != nullptr) {
        m_allocator.Free(m_allocator.pthis, &m_vppInResponse);
        m_allocator.Free(m_allocator.pthis, &m_encInResponse);
        m_vppInResponse = mfxFrameAllocResponse();
        m_encInResponse = mfxFrameAllocResponse();
    }

    if (m_dwD3DMode == 1) {
        ReleaseD3D9Device();
    } else if (m_dwD3DMode == 2) {
        ReleaseD3D11Device();
    }

    // Nothing of this session is in flight any more.
    ClearStall();
    m_forceIdr = false;
    m_dropUntilIdr = false;
    m_framesTaken = 0;
    m_framesDelivered = 0;
    m_lossStatus = MFX_ERR_NONE;
    m_drainSpentMs = 0;
}
