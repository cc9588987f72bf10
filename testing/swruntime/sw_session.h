// One session of the stand-in software runtime: the application's frame
// allocator, the VPP and ENCODE stages and the sync points handed out.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <memory>

#include "encode_stage.h"
#include "vpp_stage.h"

namespace swrt {

class Session {
public:
    explicit Session(mfxIMPL impl) : m_impl(impl) {}

    mfxIMPL Impl() const { return m_impl; }

    void SetAllocator(const mfxFrameAllocator* allocator);
    const mfxFrameAllocator* Allocator() const { return m_hasAllocator ? &m_allocator : nullptr; }

    // Every *Async call finishes its work before it returns, so a sync point
    // only has to be recognisable as one this session issued.
    mfxSyncPoint NewSyncPoint();
    bool IsIssued(mfxSyncPoint syncp) const;

    std::unique_ptr<VppStage>& Vpp() { return m_vpp; }
    std::unique_ptr<EncodeStage>& Encode() { return m_encode; }

    mfxPriority Priority() const { return m_priority; }
    void SetPriority(mfxPriority priority) { m_priority = priority; }

private:
    mfxIMPL m_impl;
    mfxFrameAllocator m_allocator{};
    bool m_hasAllocator = false;
    std::uintptr_t m_lastSync = 0;
    mfxPriority m_priority = MFX_PRIORITY_NORMAL;
    std::unique_ptr<VppStage> m_vpp;
    std::unique_ptr<EncodeStage> m_encode;
};

}  // namespace swrt
