// One session of the stand-in runtime: its implementation, the device and
// frame allocator the application gave it, the VPP and ENCODE stages, the
// script of its timing, and its task queue: the sync points it hands out
// are the queue's tasks.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <map>
#include <memory>

#include "device_binding.h"
#include "implementation_rules.h"
#include "runtime_script.h"
#include "task_queue.h"

namespace winrt {

class VppStage;
class EncodeStage;

class Session {
public:
    Session(mfxIMPL impl, mfxVersion version, const RuntimeScript& script);
    ~Session();

    mfxIMPL Impl() const { return m_impl; }
    mfxVersion Version() const { return m_version; }
    const RuntimeScript& Script() const { return m_script; }

    DeviceBinding& Device() { return m_device; }
    // The device type the session's VIA needs; software needs none.
    bool NeedsDevice() const { return (m_impl & kViaBits) != 0; }
    mfxHandleType DeviceType() const;
    // Video-memory surfaces need the device of the session's interface.
    bool VideoMemoryUsable() const { return NeedsDevice() && m_device.Has(DeviceType()); }

    mfxStatus SetAllocator(const mfxFrameAllocator* allocator);
    const mfxFrameAllocator* Allocator() const { return m_hasAllocator ? &m_allocator : nullptr; }
    bool StagesStarted() const;

    std::unique_ptr<VppStage>& Vpp() { return m_vpp; }
    std::unique_ptr<EncodeStage>& Encode() { return m_encode; }
    // Runs or drops the session's work, so that a stage can close: nothing
    // of it runs after its Close returns.
    void FinishWork() { m_tasks.Finish(); }

    TaskQueue& Tasks() { return m_tasks; }
    static mfxSyncPoint SyncOf(TaskQueue::TaskId id) { return reinterpret_cast<mfxSyncPoint>((id << 2) | 2u); }
    mfxStatus Sync(mfxSyncPoint syncp, mfxU32 waitMs);

    // The VPP task that last wrote a surface, so that ENCODE's task on it
    // is aborted when that one failed.
    void SetProducer(const mfxFrameSurface1* surface, TaskQueue::TaskId id) { m_producers[surface] = id; }
    TaskQueue::TaskId ProducerOf(const mfxFrameSurface1* surface) const;

    mfxPriority Priority() const { return m_priority; }
    void SetPriority(mfxPriority priority) { m_priority = priority; }

private:
    mfxIMPL m_impl;
    mfxVersion m_version;
    RuntimeScript m_script;
    DeviceBinding m_device;
    mfxFrameAllocator m_allocator{};
    bool m_hasAllocator = false;
    mfxPriority m_priority = MFX_PRIORITY_NORMAL;
    std::map<const mfxFrameSurface1*, TaskQueue::TaskId> m_producers;
    std::unique_ptr<VppStage> m_vpp;
    std::unique_ptr<EncodeStage> m_encode;
    // Last member: destroyed first, after the destructor ran its work.
    TaskQueue m_tasks;
};

// The memory side of an IO pattern: video memory needs the session's
// device (MFX_ERR_UNSUPPORTED without it) and both need the application's
// frame allocator, through which every surface is reached
// (MFX_ERR_UNDEFINED_BEHAVIOR without it).
mfxStatus MemoryUsable(const Session& session, bool videoMemory);

}  // namespace winrt
