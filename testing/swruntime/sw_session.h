// One session of the stand-in software runtime: the application's frame
// allocator, the VPP and ENCODE stages and the sync points handed out.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <memory>
#include <set>

#include "encode_stage.h"
#include "stall_script.h"
#include "vpp_stage.h"

namespace swrt {

class Session {
public:
    explicit Session(mfxIMPL impl) : m_impl(impl) {}

    mfxIMPL Impl() const { return m_impl; }

    void SetAllocator(const mfxFrameAllocator* allocator);
    const mfxFrameAllocator* Allocator() const { return m_hasAllocator ? &m_allocator : nullptr; }

    // Every *Async call finishes its work before it returns, so a sync point
    // only has to be recognisable as one this session issued; the script
    // decides what a wait for it answers.
    void SetScript(const StallScript& script) { m_script = script; }
    mfxSyncPoint NewSyncPoint(Stage stage);
    bool IsIssued(mfxSyncPoint syncp) const;
    mfxStatus Wait(mfxSyncPoint syncp);

    // A stage that failed keeps answering so until it is closed.
    void StageOpened(Stage stage);
    mfxStatus StageFailure(Stage stage);
    void StageTook(Stage stage) { ++m_stages[Index(stage)].taken; }

    std::unique_ptr<VppStage>& Vpp() { return m_vpp; }
    std::unique_ptr<EncodeStage>& Encode() { return m_encode; }

    mfxPriority Priority() const { return m_priority; }
    void SetPriority(mfxPriority priority) { m_priority = priority; }

private:
    mfxIMPL m_impl;
    mfxFrameAllocator m_allocator{};
    bool m_hasAllocator = false;
    std::uintptr_t m_lastSync = 0;
    struct StageState {
        std::uint32_t tasks = 0;
        std::uint32_t taken = 0;
        std::uint32_t resetsAtOpen = 0;
        mfxStatus failed = MFX_ERR_NONE;
    };
    static int Index(Stage stage) { return stage == Stage::Vpp ? 0 : 1; }
    StallScript m_script;
    StageState m_stages[2];
    std::uintptr_t m_lateSync = 0;
    std::uint32_t m_lateLeft = 0;
    std::uintptr_t m_hangSync = 0;
    std::uint32_t m_hangLeft = 0;
    std::uint32_t m_resets = 0;
    std::set<std::uintptr_t> m_hungTasks;  // ended in MFX_ERR_GPU_HANG
    mfxPriority m_priority = MFX_PRIORITY_NORMAL;
    std::unique_ptr<VppStage> m_vpp;
    std::unique_ptr<EncodeStage> m_encode;
};

}  // namespace swrt
