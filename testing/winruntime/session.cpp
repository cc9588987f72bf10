#include "session.h"

#include "encode_stage.h"
#include "vpp_stage.h"

namespace winrt {

Session::Session(mfxIMPL impl, mfxVersion version, const RuntimeScript& script)
    : m_impl(impl), m_version(version), m_script(script), m_tasks(script.behind) {}

// The work first, as MFXClose waits for it; then the stages, which hand
// back the surfaces they hold through the allocator.
Session::~Session() {
    m_tasks.Finish();
    m_encode.reset();
    m_vpp.reset();
}

mfxHandleType Session::DeviceType() const {
    return (m_impl & kViaBits) == MFX_IMPL_VIA_D3D11 ? MFX_HANDLE_D3D11_DEVICE
                                                               : MFX_HANDLE_D3D9_DEVICE_MANAGER;
}

bool Session::StagesStarted() const { return m_vpp != nullptr || m_encode != nullptr; }

mfxStatus Session::SetAllocator(const mfxFrameAllocator* allocator) {
    if (allocator == nullptr) return MFX_ERR_NULL_PTR;
    // Surfaces already in a stage's hands were reached through the old one.
    if (StagesStarted()) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (allocator->Alloc == nullptr || allocator->Lock == nullptr || allocator->Unlock == nullptr ||
        allocator->GetHDL == nullptr || allocator->Free == nullptr)
        return MFX_ERR_NULL_PTR;
    m_allocator = *allocator;
    m_hasAllocator = true;
    return MFX_ERR_NONE;
}

mfxStatus Session::Sync(mfxSyncPoint syncp, mfxU32 waitMs) {
    if (syncp == nullptr) return MFX_ERR_NULL_PTR;
    const auto value = reinterpret_cast<std::uintptr_t>(syncp);
    if ((value & 3u) != 2u) return MFX_ERR_UNDEFINED_BEHAVIOR;
    return m_tasks.Wait(value >> 2, waitMs);
}

TaskQueue::TaskId Session::ProducerOf(const mfxFrameSurface1* surface) const {
    const auto found = m_producers.find(surface);
    return found == m_producers.end() ? 0 : found->second;
}

mfxStatus MemoryUsable(const Session& session, bool videoMemory) {
    if (videoMemory && !session.VideoMemoryUsable()) return MFX_ERR_UNSUPPORTED;
    if (session.Allocator() == nullptr) return MFX_ERR_UNDEFINED_BEHAVIOR;
    return MFX_ERR_NONE;
}

}  // namespace winrt
