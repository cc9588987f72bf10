// One session of the stand-in runtime: its implementation, the device and
// frame allocator the application gave it, the VPP and ENCODE stages, and
// the sync points it handed out.
#pragma once

#include <mfxvideo.h>

#include <cstdint>
#include <memory>

#include "device_binding.h"
#include "implementation_rules.h"

namespace winrt {

class VppStage;
class EncodeStage;

class Session {
public:
    Session(mfxIMPL impl, mfxVersion version);
    ~Session();

    mfxIMPL Impl() const { return m_impl; }
    mfxVersion Version() const { return m_version; }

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

    // VPP finishes its work inside the call, so its sync points only have to
    // be recognisable; ENCODE's are kept by the stage until synced.
    mfxSyncPoint NewVppSync() { return ToSync((++m_vppIssued << 1) | 1u); }
    mfxSyncPoint NewEncodeSync() { return ToSync(++m_encodeIssued << 1); }
    mfxStatus Sync(mfxSyncPoint syncp);

    mfxPriority Priority() const { return m_priority; }
    void SetPriority(mfxPriority priority) { m_priority = priority; }

private:
    static mfxSyncPoint ToSync(std::uintptr_t value) { return reinterpret_cast<mfxSyncPoint>(value); }

    mfxIMPL m_impl;
    mfxVersion m_version;
    DeviceBinding m_device;
    mfxFrameAllocator m_allocator{};
    bool m_hasAllocator = false;
    std::uintptr_t m_vppIssued = 0;
    std::uintptr_t m_encodeIssued = 0;
    mfxPriority m_priority = MFX_PRIORITY_NORMAL;
    std::unique_ptr<VppStage> m_vpp;
    std::unique_ptr<EncodeStage> m_encode;
};

}  // namespace winrt
