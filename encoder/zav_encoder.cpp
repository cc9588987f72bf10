#include "encoder/zav_encoder.h"

#include <cstring>

CZavEncoder::CZavEncoder()
    : m_dwD3DMode(0),
      m_nAsyncDepth(0),
      m_pEncode(nullptr),
      m_pVpp(nullptr),
      m_wVppInSurfaces(0),
      m_wEncInSurfaces(0),
      m_ppVppInSurfaces(nullptr),
      m_ppEncInSurfaces(nullptr),
      m_dwHeaderSize(0),
      m_dwBitstreamSize(0),
      m_stallStatus(MFX_ERR_NONE),
      m_stalledSync(nullptr),
      m_stalledTask(nullptr),
      m_retryOnce(false),
      m_forceIdr(false),
      m_dropUntilIdr(false),
      m_framesTaken(0),
      m_framesDelivered(0),
      m_lossStatus(MFX_ERR_NONE),
      m_draining(false),
      m_drainStartMs(0),
      m_drainSpentMs(0) {
    std::memset(&m_allocator, 0, sizeof(m_allocator));
    std::memset(&m_vppDoNotUse, 0, sizeof(m_vppDoNotUse));
    std::memset(&m_vppInResponse, 0, sizeof(m_vppInResponse));
    std::memset(&m_encInResponse, 0, sizeof(m_encInResponse));
    std::memset(&m_codingOption, 0, sizeof(m_codingOption));
    std::memset(m_header, 0, sizeof(m_header));
    std::memset(m_szDescription, 0, sizeof(m_szDescription));
}

CZavEncoder::~CZavEncoder() {
    // A destructor must not throw: whatever the drain meets, the teardown
    // below still runs.
    try {
        StopEncoder();
    } catch (...) {
    }
    try {
        ReleaseSession();
    } catch (...) {
    }
    // The release deleted the tasks a failed stop left queued, or kept them
    // for a session the runtime refused to close.
    FreeAllFrames();
    // Then, as members and base go: the session wrapper's own close (on the
    // null handle ReleaseSession left), the task list, the output list.
}

CZavEncoderTask* CZavEncoder::PushTask(CZavEncoderTask* task) {
    if (m_nAsyncDepth <= 1) {
        return task;
    }
    if (task != nullptr) {
        // NewTask reserved the room. Were it missing, handing the task back
        // for completion now keeps it owned rather than lost.
        if (!m_taskQueue.AddTail(task)) return task;
        if (m_taskQueue.GetCount() >= static_cast<size_t>(m_nAsyncDepth)) {
            return m_taskQueue.RemoveHead();
        }
        return nullptr;
    }
    if (m_taskQueue.IsEmpty()) {
        return nullptr;
    }
    return m_taskQueue.RemoveHead();
}

ZAV_ENCODED_FRAME* CZavEncoder::PopFrame() {
    if (IsEmpty()) {
        return nullptr;
    }
    return RemoveHead();
}

void CZavEncoder::FreeAllFrames() {
    while (!IsEmpty()) {
        FreeEncodedFrame(RemoveHead());
    }
}

int32_t CZavEncoder::FindFreeSurface(mfxFrameSurface1** surfaces, mfxU16 count) {
    if (surfaces == nullptr) {
        return -1;
    }
    for (mfxU16 i = 0; i < count; ++i) {
        if (surfaces[i]->Data.Locked == 0) {
            return i;
        }
    }
    return -1;
}
