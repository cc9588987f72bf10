// StopEncoder drains VPP, ENCODE and the task queue into the output queue;
// ReleaseSession tears the session down.
#include <memory>
#include <new>
#include <utility>

#include "encoder/zav_encoder.h"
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

mfxStatus CZavEncoder::StopEncoder() {
    try {
        // Phase 1: frames still inside VPP.
        for (;;) {
            const int32_t encIndex = FindFreeSurface(m_ppEncInSurfaces, m_wEncInSurfaces);
            if (encIndex < 0) return MFX_ERR_MEMORY_ALLOC;
            mfxFrameSurface1* encIn = m_ppEncInSurfaces[encIndex];

            mfxSyncPoint syncpVpp = nullptr;
            mfxStatus sts = RunVpp(nullptr, encIn, &syncpVpp);
            if (sts == MFX_ERR_MORE_DATA) break;
            if (sts < MFX_ERR_NONE) return sts;

            std::unique_ptr<CZavEncoderTask> task = NewTask();
            if (!task) return MFX_ERR_MEMORY_ALLOC;
            mfxSyncPoint syncpEncode = nullptr;
            sts = SubmitToEncoder(encIn, task.get(), &syncpEncode, true);
            if (sts == MFX_ERR_MORE_DATA) break;
            if (sts < MFX_ERR_NONE) return sts;
            sts = QueueTask(std::move(task), syncpVpp, syncpEncode);
            if (sts < MFX_ERR_NONE) return sts;
        }

        // Phase 2: frames ENCODE still holds. A too-small buffer is not
        // retried here.
        for (;;) {
            std::unique_ptr<CZavEncoderTask> task = NewTask();
            if (!task) return MFX_ERR_MEMORY_ALLOC;
            mfxSyncPoint syncpEncode = nullptr;
            mfxStatus sts = SubmitToEncoder(nullptr, task.get(), &syncpEncode, false);
            if (sts == MFX_ERR_MORE_DATA) break;
            if (sts < MFX_ERR_NONE) return sts;
            // A frame of the final encoder flush has no VPP step.
            sts = QueueTask(std::move(task), nullptr, syncpEncode);
            if (sts < MFX_ERR_NONE) return sts;
        }

        // Phase 3: the tasks still queued, oldest first.
        for (CZavEncoderTask* ready = PushTask(nullptr); ready != nullptr; ready = PushTask(nullptr)) {
            mfxStatus sts = CompleteTask(ready);
            if (sts < MFX_ERR_NONE) return sts;
        }

        ReleaseSession();
        return MFX_ERR_NONE;
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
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
    m_session.Close();
    // Tasks a failed drain left queued belong to the session just closed;
    // no later session can wait for their sync points, so they go here.
    while (!m_taskQueue.IsEmpty()) delete m_taskQueue.RemoveHead();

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
}
