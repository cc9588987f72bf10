/*
 * Swaps the callbacks in the encoder's allocator table for ones that count, record and can fail,
 * then pass the call on to the originals. InstallAllocatorLayer sets a hook in the fake SDK, and
 * the hook patches the table once the encoder registers it. Each counted callback first asks Count
 * whether a fault is due. All state sits in one static Layer that installing resets, so installing
 * comes before the session starts and before a fault is armed.
 */
#include "allocator_faults.h"

#include <map>
#include <set>

#include "fake_mfx/fake_mfx.h"

namespace reliability {
namespace {

struct Layer {
    mfxFrameAllocator real{};
    std::map<AllocOp, int> calls;
    bool armed = false;
    AllocOp faultOp = AllocOp::Alloc;
    int faultAt = 0;  // absolute call number of faultOp
    mfxStatus faultStatus = MFX_ERR_NONE;
    bool fired = false;
    // Pools are told apart by the address of their mids array, entered by a successful Alloc and
    // taken out by Free.
    std::set<mfxMemId*> live;
    std::vector<SeenRequest> requests;
};

Layer& L() {
    static Layer layer;
    return layer;
}

// The status this call must answer, or MFX_ERR_NONE for a plain call.
mfxStatus Count(AllocOp op) {
    Layer& l = L();
    // The call is counted before any work, so calls that are made to fail count too. Disarming at
    // the hit makes a fault fire once.
    const int n = ++l.calls[op];
    if (l.armed && op == l.faultOp && n == l.faultAt) {
        l.armed = false;
        l.fired = true;
        return l.faultStatus;
    }
    return MFX_ERR_NONE;
}

mfxStatus MFX_CDECL LayerAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) {
    SeenRequest seen{};
    if (request != nullptr) seen.request = *request;
    const mfxStatus fault = Count(AllocOp::Alloc);
    mfxStatus sts = fault;
    // Errors are negative and warnings positive in mfxStatus, so a warning still does the real
    // allocation.
    if (fault >= MFX_ERR_NONE) sts = L().real.Alloc(pthis, request, response);
    if (sts == MFX_ERR_NONE && response != nullptr && response->mids != nullptr) L().live.insert(response->mids);
    if (request != nullptr) seen.typeAfter = request->Type;
    // A failure of the real allocator outranks an injected warning.
    seen.result = sts == MFX_ERR_NONE ? fault : sts;
    if (sts == MFX_ERR_NONE && response != nullptr) seen.framesMade = response->NumFrameActual;
    L().requests.push_back(seen);
    return seen.result;
}

mfxStatus MFX_CDECL LayerLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    const mfxStatus fault = Count(AllocOp::Lock);
    if (fault < MFX_ERR_NONE) return fault;
    const mfxStatus sts = L().real.Lock(pthis, mid, data);
    return sts == MFX_ERR_NONE ? fault : sts;
}

mfxStatus MFX_CDECL LayerUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data) {
    const mfxStatus fault = Count(AllocOp::Unlock);
    if (fault < MFX_ERR_NONE) return fault;
    const mfxStatus sts = L().real.Unlock(pthis, mid, data);
    return sts == MFX_ERR_NONE ? fault : sts;
}

mfxStatus MFX_CDECL LayerGetHDL(mfxHDL pthis, mfxMemId mid, mfxHDL* handle) {
    return L().real.GetHDL(pthis, mid, handle);
}

mfxStatus MFX_CDECL LayerFree(mfxHDL pthis, mfxFrameAllocResponse* response) {
    const mfxStatus fault = Count(AllocOp::Free);
    // Done ahead of the real Free, which may clear mids in the response.
    if (response != nullptr && response->mids != nullptr) L().live.erase(response->mids);
    const mfxStatus sts = L().real.Free(pthis, response);
    return sts == MFX_ERR_NONE ? fault : sts;
}

void WrapRegisteredTable(fake_mfx::Fn fn) {
    if (fn != fake_mfx::Fn::SetFrameAllocator) return;
    // The fake keeps the encoder's own table; the encoder calls through that
    // same record, so replacing its callbacks puts the layer on both paths.
    auto* table = const_cast<mfxFrameAllocator*>(fake_mfx::GetState().allocator);
    // Wrapping a table twice would save LayerAlloc as the real Alloc, and the layer would then
    // call itself without end.
    if (table == nullptr || table->Alloc == &LayerAlloc) return;
    // Calls go on to the operations the encoder chose for its mode.
    L().real = *table;
    table->Alloc = &LayerAlloc;
    table->Lock = &LayerLock;
    table->Unlock = &LayerUnlock;
    table->GetHDL = &LayerGetHDL;
    table->Free = &LayerFree;
}

}  // namespace

const char* AllocOpName(AllocOp op) {
    switch (op) {
        case AllocOp::Alloc: return "Alloc";
        case AllocOp::Lock: return "Lock";
        case AllocOp::Unlock: return "Unlock";
        case AllocOp::Free: return "Free";
    }
    return "?";
}

void InstallAllocatorLayer() {
    Layer& l = L();
    l = Layer();
    fake_mfx::GetScript().onCall = &WrapRegisteredTable;
}

void FailAllocatorCall(AllocOp op, int occurrence, mfxStatus status) {
    Layer& l = L();
    l.armed = true;
    l.fired = false;
    l.faultOp = op;
    // Turns the relative number into an absolute one: after 3 calls of op, occurrence 2 sets 5.
    l.faultAt = l.calls[op] + occurrence;
    l.faultStatus = status;
}

// Leaves the fired flag alone, so a test can still ask about it afterwards.
void ClearAllocatorFault() { L().armed = false; }

int AllocatorCalls(AllocOp op) { return L().calls[op]; }
bool AllocatorFaultFired() { return L().fired; }
size_t LivePools() { return L().live.size(); }
const std::vector<SeenRequest>& AllocatorRequests() { return L().requests; }

}  // namespace reliability
