#include "sw_session.h"

namespace swrt {

void Session::SetAllocator(const mfxFrameAllocator* allocator) {
    m_hasAllocator = allocator != nullptr;
    m_allocator = allocator ? *allocator : mfxFrameAllocator{};
}

mfxSyncPoint Session::NewSyncPoint(Stage stage) {
    ++m_lastSync;
    const std::uint32_t task = ++m_stages[Index(stage)].tasks;
    if (stage == m_script.lateStage && task == m_script.lateTask) {
        m_lateSync = m_lastSync;
        m_lateLeft = m_script.lateWaits;
    }
    if (stage == m_script.hangStage && task == m_script.hangTask) {
        m_hangSync = m_lastSync;
        m_hangLeft = m_script.hangWaits;
    }
    // An opaque, non-null token; it is never dereferenced.
    return reinterpret_cast<mfxSyncPoint>(m_lastSync);
}

bool Session::IsIssued(mfxSyncPoint syncp) const {
    const auto value = reinterpret_cast<std::uintptr_t>(syncp);
    return value != 0 && value <= m_lastSync;
}

// The GPU runs its tasks in order: a late or hung task holds up the later
// ones too.
mfxStatus Session::Wait(mfxSyncPoint syncp) {
    const auto value = reinterpret_cast<std::uintptr_t>(syncp);
    if (!IsIssued(syncp)) return MFX_ERR_INVALID_HANDLE;
    if (m_hangSync != 0 && value >= m_hangSync) {
        if (m_hangLeft == 0 || --m_hangLeft > 0) return MFX_WRN_IN_EXECUTION;
        // The engine is reset: the hung task fails, the rest go on.
        m_hungTasks.insert(m_hangSync);
        m_hangSync = 0;
        ++m_resets;
    }
    if (m_lateSync != 0 && value >= m_lateSync) {
        if (--m_lateLeft == 0) m_lateSync = 0;
        return MFX_WRN_IN_EXECUTION;
    }
    return m_hungTasks.count(value) != 0 ? MFX_ERR_GPU_HANG : MFX_ERR_NONE;
}

void Session::StageOpened(Stage stage) {
    StageState& state = m_stages[Index(stage)];
    state = StageState{};
    state.resetsAtOpen = m_resets;
}

mfxStatus Session::StageFailure(Stage stage) {
    StageState& state = m_stages[Index(stage)];
    if (state.failed == MFX_ERR_NONE && m_resets > state.resetsAtOpen) state.failed = MFX_ERR_GPU_HANG;
    if (state.failed == MFX_ERR_NONE && stage == m_script.failStage && state.taken >= m_script.failAfter)
        state.failed = MFX_ERR_DEVICE_FAILED;
    return state.failed;
}

}  // namespace swrt
