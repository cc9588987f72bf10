// Puts a counting, fault-injecting layer in front of the allocator that the
// encoder registers with the fake SDK (whichever of the three it is), so a
// test can make one Alloc, Lock, Unlock or Free answer a chosen status, can
// see every request that reached Alloc, and can see whether every pool that
// was allocated was also freed.
#ifndef ZAV_TESTS_UNIT_RELIABILITY_ALLOCATOR_FAULTS_H
#define ZAV_TESTS_UNIT_RELIABILITY_ALLOCATOR_FAULTS_H

#include <cstddef>
#include <vector>

#include <mfxvideo.h>

namespace reliability {

enum class AllocOp { Alloc, Lock, Unlock, Free };
const char* AllocOpName(AllocOp op);

// Installs the layer on the allocator table the encoder registers at each
// session start (hooked on MFXVideoCORE_SetFrameAllocator of the fake), and
// clears all counts and faults. Call after fake_mfx::Reset().
void InstallAllocatorLayer();

// The next `occurrence`-th call (1-based, counted from now) of op answers
// status. An error is returned without doing the work, except for Free,
// which frees and then reports the error: a Free that keeps the memory could
// not be told apart from a leak of the encoder. A warning does the work
// and then reports the warning.
void FailAllocatorCall(AllocOp op, int occurrence, mfxStatus status);
void ClearAllocatorFault();

// Calls of op since InstallAllocatorLayer.
int AllocatorCalls(AllocOp op);
// Whether the armed fault has fired.
bool AllocatorFaultFired();
// Responses allocated and not yet freed.
size_t LivePools();

// One request as Alloc received it, and what came of it.
struct SeenRequest {
    mfxFrameAllocRequest request;  // as passed in
    mfxU16 typeAfter;              // the request's Type once Alloc returned
    mfxStatus result;
    mfxU16 framesMade;             // NumFrameActual of the response on success
};
// Every Alloc call since InstallAllocatorLayer, in order.
const std::vector<SeenRequest>& AllocatorRequests();

}  // namespace reliability

#endif
