/*
 * Keeps the session's own copy of the allocator table, and numbers sync points from 1 so that a
 * token is recognised by lying within the range already handed out.
 */
#include "sw_session.h"

namespace swrt {

void Session::SetAllocator(const mfxFrameAllocator* allocator) {
    m_hasAllocator = allocator != nullptr;
    m_allocator = allocator ? *allocator : mfxFrameAllocator{};
}

mfxSyncPoint Session::NewSyncPoint() {
    ++m_lastSync;
    // An opaque, non-null token; it is never dereferenced.
    return reinterpret_cast<mfxSyncPoint>(m_lastSync);
}

bool Session::IsIssued(mfxSyncPoint syncp) const {
    const auto value = reinterpret_cast<std::uintptr_t>(syncp);
    return value != 0 && value <= m_lastSync;
}

}  // namespace swrt
