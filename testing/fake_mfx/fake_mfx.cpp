#include "fake_mfx/fake_mfx.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

#include "platform/retry_clock.h"

namespace fake_mfx {
namespace {

struct HeldFrame {
    mfxFrameSurface1* surface;
    mfxU64 timeStamp;
    bool idr = false;  // the application asked for an IDR picture
};

struct World {
    Script script;
    State state;
    std::vector<Call> calls;
    std::set<mfxSession> sessions;
    std::map<mfxSession, mfxIMPL> sessionImpl;
    std::map<mfxSyncPoint, mfxSession> syncPoints;  // each dies with its session
    std::deque<HeldFrame> held;
    std::deque<HeldFrame> vppHeld;
    struct Pending {
        mfxSession session;
        mfxBitstream* bitstream;
        mfxFrameSurface1* lockedSurface;  // with Script::encodeLocksUntilSync
    };
    std::map<mfxSyncPoint, Pending> pending;
    // The late task's sync point and the waits it still answers in execution.
    mfxSyncPoint lateSync = nullptr;
    int lateWaitsLeft = 0;
    // VPP inputs kept locked (Script::vppLocksUntilSync) by the sync point of
    // their task; sync points rise in the order they are handed out.
    std::map<uintptr_t, mfxFrameSurface1*> vppLocked;
    ParamCopy encodeParam;
    ParamCopy vppParam;
    // Session handles are plain numbers cast to pointers and are never dereferenced. Reset leaves
    // this counter and nextSync alone, so a handle or sync point from before a Reset does not
    // match a new one.
    uintptr_t nextHandle = 0x1000;
    uintptr_t nextSync = 0x100000;
};

// A function-local static is built on first use, so it is ready even for a call made during static
// initialization. No lock guards it: calls into the fake from several threads must not overlap.
World& W() {
    static World world;
    return world;
}

// Bounds of a sane extension buffer, so a broken record cannot make the fake
// read far outside it.
constexpr mfxU32 kMaxExtBufferSize = 4096;

// Takes a snapshot that outlives the caller's structures. Extension buffers are copied as bytes,
// so pointers inside them still lead to the caller's memory, except for the do-not-use list, which
// gets a copy of its own. A null par gives a default ParamCopy.
ParamCopy CopyParam(const mfxVideoParam* par) {
    ParamCopy copy;
    if (par == nullptr) return copy;
    copy.par = *par;
    // The pointer array belongs to the caller and may be gone when a test looks at the copy. The
    // buffers are found in copy.ext instead, while NumExtParam keeps the passed count.
    copy.par.ExtParam = nullptr;
    if (par->ExtParam != nullptr) {
        for (mfxU16 i = 0; i < par->NumExtParam; ++i) {
            const mfxExtBuffer* ext = par->ExtParam[i];
            // An empty entry holds the place, so copy.ext[i] still corresponds to ExtParam[i].
            // FindExt skips it.
            if (ext == nullptr) {
                copy.ext.emplace_back();
                continue;
            }
            mfxU32 size = ext->BufferSz;
            // With an implausible size only the header is kept: the buffer id can still be found,
            // but nothing beyond it is read.
            if (size < sizeof(mfxExtBuffer) || size > kMaxExtBufferSize) size = sizeof(mfxExtBuffer);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ext);
            copy.ext.emplace_back(bytes, bytes + size);
            // The byte copy above holds only the AlgList pointer, so the list it leads to is
            // copied here. The size test makes sure the buffer really reaches as far as the
            // AlgList and NumAlg fields.
            if (ext->BufferId == MFX_EXTBUFF_VPP_DONOTUSE && size >= sizeof(mfxExtVPPDoNotUse)) {
                const auto* list = reinterpret_cast<const mfxExtVPPDoNotUse*>(ext);
                if (list->AlgList != nullptr) copy.doNotUse.assign(list->AlgList, list->AlgList + list->NumAlg);
            }
        }
    }
    return copy;
}

// The onEnter hook runs before the entry exists, so whatever it does to the call list comes ahead
// of this call. The returned reference points into a vector and is valid only until the next
// Record or ClearCalls.
Call& Record(Fn fn, const char* name, mfxSession session) {
    if (W().script.onEnter) W().script.onEnter(fn);
    Call call;
    call.fn = fn;
    call.name = name;
    call.session = session;
    W().calls.push_back(call);
    return W().calls.back();
}

// Writes to the last entry, so it pairs with the latest Record and nothing may be recorded between
// the two. The result is stored before onCall runs, which lets the hook read it from Calls().
mfxStatus Finish(Fn fn, mfxStatus status) {
    W().calls.back().result = status;
    if (W().script.onCall) W().script.onCall(fn);
    return status;
}

// Queued replies are used up one per call; once the queue is empty, the function's entry in
// Script::always answers every time. With neither, it returns false and leaves *reply as the
// caller made it, and callers then return that untouched status.
bool NextReply(Fn fn, Reply* reply) {
    auto it = W().script.replies.find(fn);
    if (it == W().script.replies.end() || it->second.empty()) {
        const auto always = W().script.always.find(fn);
        if (always == W().script.always.end()) return false;
        *reply = always->second;
        return true;
    }
    *reply = it->second.front();
    it->second.pop_front();
    return true;
}

// A scripted reply that replaces the model: errors, and warnings without a
// sync point (a busy device did nothing).
bool ReplacesModel(const Reply& reply) {
    // Errors are negative and warnings positive in this API. A warning with syncPoint set is not a
    // replacement: the model runs and its successful result is then reported with that warning.
    return reply.status < MFX_ERR_NONE || (reply.status > MFX_ERR_NONE && !reply.syncPoint);
}

bool IsOpen(mfxSession session) { return W().sessions.count(session) != 0; }

// Values rise by 0x10 with each call, and EndVppUpTo relies on that order. The entry in syncPoints
// is what lets SyncOperation tell a sync point of this session from an unknown or foreign one.
mfxSyncPoint NewSyncPoint(mfxSession session) {
    mfxSyncPoint syncp = reinterpret_cast<mfxSyncPoint>(W().nextSync);
    W().nextSync += 0x10;
    W().syncPoints[syncp] = session;
    return syncp;
}

// Locked is unsigned, so the test keeps a surface whose count was already cleared from wrapping
// round to a huge value.
void Unlock(mfxFrameSurface1* surface) {
    if (surface->Data.Locked > 0) surface->Data.Locked--;
}

// A wait for syncp ended: every VPP task up to it ran.
void EndVppUpTo(mfxSyncPoint syncp) {
    auto& locked = W().vppLocked;
    // upper_bound finds the first key after syncp, so syncp itself is included. With 0x100000,
    // 0x100010 and 0x100020 locked, a wait for 0x100010 releases the first two and keeps the
    // third. A null syncp releases nothing.
    const auto end = locked.upper_bound(reinterpret_cast<uintptr_t>(syncp));
    for (auto it = locked.begin(); it != end; ++it) Unlock(it->second);
    locked.erase(locked.begin(), end);
}

void UpdatePendingCount() { W().state.pendingBitstreams = static_cast<int>(W().pending.size()); }

// The wait for syncp ended: the runtime is done with its bitstream and input.
void EndPending(mfxSyncPoint syncp) {
    auto it = W().pending.find(syncp);
    // Not finding it is normal: VPP sync points have no entry here, and neither has an encoder
    // sync point that was already waited for.
    if (it == W().pending.end()) return;
    if (it->second.lockedSurface != nullptr) Unlock(it->second.lockedSurface);
    W().pending.erase(it);
    UpdatePendingCount();
}

// A runtime that finishes late writes into what it was given.
void FinishPendingOf(mfxSession session) {
    for (auto it = W().pending.begin(); it != W().pending.end();) {
        if (it->second.session != session) {
            ++it;
            continue;
        }
        // The volatile self-assignments touch the caller's memory without changing it, and the
        // compiler may not drop them. A bitstream freed before the session was closed thus becomes
        // an invalid access that a memory checker can report.
        volatile mfxU32* length = &it->second.bitstream->DataLength;
        *length = *length;
        if (it->second.bitstream->Data != nullptr) {
            volatile mfxU8* data = it->second.bitstream->Data;
            data[0] = data[0];
        }
        if (it->second.lockedSurface != nullptr) Unlock(it->second.lockedSurface);
        // Counts outputs that were never waited for, so a test can check that its caller
        // synchronized everything before closing.
        W().state.lateWrites++;
        it = W().pending.erase(it);
    }
    UpdatePendingCount();
}

// Gives back the inputs the encoder still holds without producing output for them. Frames already
// encoded are in pending and are not affected.
void ReleaseHeld() {
    for (HeldFrame& frame : W().held) Unlock(frame.surface);
    W().held.clear();
    W().state.framesHeld = 0;
}

// Covers both groups of VPP inputs: those not yet processed, and those processed but locked until
// their sync point is waited for.
void ReleaseVppHeld() {
    for (HeldFrame& frame : W().vppHeld) Unlock(frame.surface);
    W().vppHeld.clear();
    for (auto& locked : W().vppLocked) Unlock(locked.second);
    W().vppLocked.clear();
    W().state.vppFramesHeld = 0;
}

// A scripted output with empty bytes falls back to the default unit, so a test can override only
// the frame type or time stamp of an output.
std::vector<uint8_t> OutputBytes(int index) {
    const Script& script = W().script;
    if (index < static_cast<int>(script.outputs.size()) && !script.outputs[index].bytes.empty())
        return script.outputs[index].bytes;
    return DefaultFrameBytes(index);
}

mfxStatus WriteFrame(const HeldFrame& frame, mfxBitstream* bs) {
    const int index = W().state.framesOut;
    const std::vector<uint8_t> bytes = OutputBytes(index);
    std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, bytes.data(), bytes.size());
    bs->DataLength += static_cast<mfxU32>(bytes.size());
    const Script& script = W().script;
    const OutputFrame* out = index < static_cast<int>(script.outputs.size()) ? &script.outputs[index] : nullptr;
    if (frame.idr && (out == nullptr || out->bytes.empty())) bs->Data[bs->DataOffset + bs->DataLength - 4] = 0x65;
    bs->FrameType = frame.idr ? static_cast<mfxU16>(MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR)
                    : out != nullptr && out->hasFrameType
                        ? out->frameType
                        : static_cast<mfxU16>(index == 0 ? (MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR)
                                                         : (MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF));
    bs->TimeStamp = out != nullptr && out->hasTimeStamp ? out->timeStamp : frame.timeStamp;
    bs->DecodeTimeStamp = static_cast<mfxI64>(bs->TimeStamp);
    W().state.framesOut++;
    return MFX_ERR_NONE;
}

bool Fits(int index, const mfxBitstream* bs) {
    const size_t size = OutputBytes(index).size();
    if (bs->Data == nullptr) return false;
    // The sum is made in 64 bits so that two large 32-bit values cannot wrap. Checking used
    // against MaxLength first keeps the subtraction from going below zero. With MaxLength 100,
    // offset 10 and length 82, 8 bytes remain, just enough for a default unit.
    const uint64_t used = static_cast<uint64_t>(bs->DataOffset) + bs->DataLength;
    return used <= bs->MaxLength && bs->MaxLength - used >= size;
}

mfxStatus EncodeModel(mfxSession session, mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* syncp,
                      bool idr) {
    World& w = W();
    const int delay = std::max(0, w.script.encodeDelay);
    const bool produces = surface != nullptr ? static_cast<int>(w.held.size()) + 1 > delay : !w.held.empty();
    if (!produces && surface == nullptr) return MFX_ERR_MORE_DATA;
    if (produces && !Fits(w.state.framesOut, bs)) return MFX_ERR_NOT_ENOUGH_BUFFER;
    if (surface != nullptr) {
        surface->Data.Locked++;
        w.held.push_back({surface, surface->Data.TimeStamp, idr});
        w.state.encodeTaken++;
    }
    if (!produces) {
        w.state.framesHeld = static_cast<int>(w.held.size());
        return MFX_ERR_MORE_DATA;
    }
    HeldFrame frame = w.held.front();
    w.held.pop_front();
    const bool keepLocked = w.script.encodeLocksUntilSync;
    if (!keepLocked && frame.surface->Data.Locked > 0) frame.surface->Data.Locked--;
    w.state.framesHeld = static_cast<int>(w.held.size());
    WriteFrame(frame, bs);
    *syncp = NewSyncPoint(session);
    w.pending[*syncp] = {session, bs, keepLocked ? frame.surface : nullptr};
    UpdatePendingCount();
    if (w.state.framesOut == w.script.late.task) {
        w.lateSync = *syncp;
        w.lateWaitsLeft = w.script.late.waits;
    }
    return MFX_ERR_NONE;
}

// Reads a surface the way the SDK does with external frames: through the
// registered allocator.
mfxStatus ReadSurface(mfxFrameSurface1* surface, std::vector<uint8_t>* pixels) {
    const mfxFrameAllocator* allocator = W().state.allocator;
    // Lock fills in this local copy, so the mapped pointers never end up in the caller's surface.
    // Without an allocator the copy simply holds the pointers the surface came with.
    mfxFrameData data = surface->Data;
    if (allocator != nullptr && allocator->Lock != nullptr) {
        mfxStatus sts = allocator->Lock(allocator->pthis, surface->Data.MemId, &data);
        if (sts != MFX_ERR_NONE) return sts;
    }
    // Pixels are collected only on request and only for RGB4, where B is the lowest byte of each
    // 4-byte pixel. Other formats still go through Lock and Unlock.
    if (pixels != nullptr && data.B != nullptr && surface->Info.FourCC == MFX_FOURCC_RGB4) {
        const size_t row = static_cast<size_t>(surface->Info.CropW) * 4;
        for (mfxU16 y = 0; y < surface->Info.CropH; ++y) {
            // Rows are Pitch bytes apart but only CropW * 4 bytes are taken from each, so the
            // recorded pixels are tightly packed without padding.
            const mfxU8* src = data.B + static_cast<size_t>(y) * data.Pitch;
            pixels->insert(pixels->end(), src, src + row);
        }
    }
    if (allocator != nullptr && allocator->Unlock != nullptr) {
        mfxStatus sts = allocator->Unlock(allocator->pthis, surface->Data.MemId, &data);
        if (sts != MFX_ERR_NONE) return sts;
    }
    return MFX_ERR_NONE;
}

// Picks the memory flag for a surface request: the given video memory type if the IOPattern asks
// for video memory, system memory otherwise.
mfxU16 MemoryKind(bool video, mfxU16 videoType) {
    return video ? videoType : static_cast<mfxU16>(MFX_MEMTYPE_SYSTEM_MEMORY);
}

// What Intel's VPP refuses of a signal description, in QueryIOSurf and Init
// alike: a transfer matrix or range it does not know, or the description
// named in the do-not-use list as well.
mfxStatus CheckVppSignalInfo(const mfxVideoParam& par) {
    const mfxExtVPPVideoSignalInfo* vsi = nullptr;
    const mfxExtVPPDoNotUse* dnu = nullptr;
    for (mfxU16 i = 0; par.ExtParam != nullptr && i < par.NumExtParam; ++i) {
        const mfxExtBuffer* ext = par.ExtParam[i];
        if (ext == nullptr) return MFX_ERR_NULL_PTR;
        if (ext->BufferId == MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO)
            vsi = reinterpret_cast<const mfxExtVPPVideoSignalInfo*>(ext);
        if (ext->BufferId == MFX_EXTBUFF_VPP_DONOTUSE) dnu = reinterpret_cast<const mfxExtVPPDoNotUse*>(ext);
    }
    if (vsi == nullptr) return MFX_ERR_NONE;
    const auto matrix = [](mfxU16 m) {
        return m == MFX_TRANSFERMATRIX_UNKNOWN || m == MFX_TRANSFERMATRIX_BT601 || m == MFX_TRANSFERMATRIX_BT709;
    };
    const auto range = [](mfxU16 r) {
        return r == MFX_NOMINALRANGE_UNKNOWN || r == MFX_NOMINALRANGE_0_255 || r == MFX_NOMINALRANGE_16_235;
    };
    if (!matrix(vsi->In.TransferMatrix) || !matrix(vsi->Out.TransferMatrix) || !range(vsi->In.NominalRange) ||
        !range(vsi->Out.NominalRange))
        return MFX_ERR_INVALID_VIDEO_PARAM;
    for (mfxU32 i = 0; dnu != nullptr && dnu->AlgList != nullptr && i < dnu->NumAlg; ++i)
        if (dnu->AlgList[i] == MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO) return MFX_ERR_INVALID_VIDEO_PARAM;
    return MFX_ERR_NONE;
}

// ENCODE Init's parameter checks of the hardware encoder (Script::hardwareRules):
// an error, or MFX_WRN_INCOMPATIBLE_VIDEO_PARAM after adjusting mfx.
mfxStatus ApplyHardwareRules(mfxInfoMFX* mfx) {
    mfxFrameInfo& info = mfx->FrameInfo;
    // The ull factor keeps the product in 64 bits for large denominators. A rate of 172/1 passes
    // and 173/1 is refused; a zero denominator is refused before it can reach the bitrate formula.
    if (info.FrameRateExtD == 0 || info.FrameRateExtN > 172ull * info.FrameRateExtD) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (info.Width % 16 != 0 || info.Height % 16 != 0 || info.Width == 16 || info.Height == 16)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    if (mfx->TargetUsage > 7) return MFX_ERR_INVALID_VIDEO_PARAM;
    if (mfx->RateControlMethod != MFX_RATECONTROL_CBR && mfx->RateControlMethod != MFX_RATECONTROL_VBR &&
        mfx->RateControlMethod != MFX_RATECONTROL_CQP && mfx->RateControlMethod != MFX_RATECONTROL_AVBR)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    // Only VBR treats a zero target as an error. CBR and AVBR with zero go on to the minimum check
    // below and are raised instead.
    if (mfx->RateControlMethod == MFX_RATECONTROL_VBR && mfx->TargetKbps == 0) return MFX_ERR_INVALID_VIDEO_PARAM;
    mfxStatus sts = MFX_ERR_NONE;
    if (info.CropW % 2 != 0 || info.CropH % 2 != 0) {
        // Clearing the lowest bit rounds down to even, so 1919 becomes 1918. A side that is
        // already even is unchanged.
        info.CropW &= static_cast<mfxU16>(~1u);
        info.CropH &= static_cast<mfxU16>(~1u);
        sts = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
    }
    if (mfx->RateControlMethod != MFX_RATECONTROL_CQP) {
        // A multiplier of 0 means 1 in this API. The real target is TargetKbps times the
        // multiplier, so the comparison with the minimum uses the product.
        const mfxU32 multiplier = mfx->BRCParamMultiplier == 0 ? 1 : mfx->BRCParamMultiplier;
        const mfxU32 minimum = HardwareMinimumKbps(info.Width, info.Height, info.FrameRateExtN, info.FrameRateExtD);
        if (static_cast<mfxU64>(mfx->TargetKbps) * multiplier < minimum) {
            // Rounds up so that the product does reach the minimum. For a minimum of 1074 and a
            // multiplier of 4 this gives 269, or 1076 kbps, where plain division would give 268
            // and only 1072.
            mfx->TargetKbps = static_cast<mfxU16>((minimum + multiplier - 1) / multiplier);
            sts = MFX_WRN_INCOMPATIBLE_VIDEO_PARAM;
        }
    }
    return sts;
}

// Shared body of the entry points without a model. It neither checks the session nor takes a
// scripted reply.
mfxStatus Unsupported(const char* name, mfxSession session) {
    Record(Fn::Other, name, session);
    return Finish(Fn::Other, MFX_ERR_UNSUPPORTED);
}

}  // namespace

// Returns the first match, as a pointer into this copy's own bytes: it is valid as long as the
// ParamCopy is alive and unchanged. Only the header is certain to be there, since CopyParam may
// have cut the buffer down to it.
const mfxExtBuffer* ParamCopy::FindExt(mfxU32 id) const {
    for (const auto& bytes : ext) {
        if (bytes.size() < sizeof(mfxExtBuffer)) continue;
        const auto* header = reinterpret_cast<const mfxExtBuffer*>(bytes.data());
        if (header->BufferId == id) return header;
    }
    return nullptr;
}

void Reset() {
    World& w = W();
    w.script = Script();
    w.state = State();
    w.calls.clear();
    w.sessions.clear();
    w.sessionImpl.clear();
    w.syncPoints.clear();
    w.held.clear();
    w.vppHeld.clear();
    w.pending.clear();
    w.vppLocked.clear();
    w.lateSync = nullptr;
    w.lateWaitsLeft = 0;
    w.encodeParam = ParamCopy();
    w.vppParam = ParamCopy();
}

// The reference is to the live script, so changes made between two calls apply from the next call
// on.
Script& GetScript() { return W().script; }
const State& GetState() { return W().state; }
const std::vector<Call>& Calls() { return W().calls; }

void ClearCalls() { W().calls.clear(); }

// The pointers lead into the call list itself. They become invalid when another call is recorded
// or the list is cleared, so get them after the code under test has run.
std::vector<const Call*> CallsOf(Fn fn) {
    std::vector<const Call*> found;
    for (const Call& call : W().calls)
        if (call.fn == fn) found.push_back(&call);
    return found;
}

size_t CountOf(Fn fn) { return CallsOf(fn).size(); }

std::vector<Fn> Sequence() {
    std::vector<Fn> fns;
    for (const Call& call : W().calls) fns.push_back(call.fn);
    return fns;
}

const char* FnName(Fn fn) {
    switch (fn) {
        case Fn::Init: return "MFXInit";
        case Fn::Close: return "MFXClose";
        case Fn::QueryIMPL: return "MFXQueryIMPL";
        case Fn::SetHandle: return "MFXVideoCORE_SetHandle";
        case Fn::SetFrameAllocator: return "MFXVideoCORE_SetFrameAllocator";
        case Fn::SyncOperation: return "MFXVideoCORE_SyncOperation";
        case Fn::EncodeQueryIOSurf: return "MFXVideoENCODE_QueryIOSurf";
        case Fn::EncodeInit: return "MFXVideoENCODE_Init";
        case Fn::EncodeGetVideoParam: return "MFXVideoENCODE_GetVideoParam";
        case Fn::EncodeFrameAsync: return "MFXVideoENCODE_EncodeFrameAsync";
        case Fn::EncodeClose: return "MFXVideoENCODE_Close";
        case Fn::VppQueryIOSurf: return "MFXVideoVPP_QueryIOSurf";
        case Fn::VppInit: return "MFXVideoVPP_Init";
        case Fn::VppRunFrameAsync: return "MFXVideoVPP_RunFrameVPPAsync";
        case Fn::VppClose: return "MFXVideoVPP_Close";
        case Fn::VppGetVideoParam: return "MFXVideoVPP_GetVideoParam";
        case Fn::Other: return "other";
    }
    return "other";
}

// Starting with 12ull keeps the whole product in 64 bits, and dividing last keeps the precision.
// For 1920x1088 at 30/1 it is 752025600 / 700000, cut down to 1074.
mfxU32 HardwareMinimumKbps(mfxU32 width, mfxU32 height, mfxU32 frameRateN, mfxU32 frameRateD) {
    if (frameRateD == 0) return 0;
    return static_cast<mfxU32>(12ull * width * height * frameRateN / frameRateD / 700000);
}

std::vector<uint8_t> DefaultFrameBytes(int n) {
    // No two zero bytes in a row inside the unit, so no start code can be
    // read into it; the last byte carries the stop bit.
    const uint32_t v = static_cast<uint32_t>(n);
    // The index is spread over the sixth and seventh bytes: 300 is 0x12C and gives 0xA1, 0x2C.
    // Outputs 0 to 4095 therefore differ from one another, and a test can tell which frame it got.
    // The header byte for 0 differs, in line with the IDR type WriteFrame gives that output.
    return {0x00, 0x00, 0x00, 0x01, static_cast<uint8_t>(n == 0 ? 0x65 : 0x41),
            static_cast<uint8_t>(0xA0 | ((v >> 8) & 0x0F)), static_cast<uint8_t>(v), 0x80};
}

}  // namespace fake_mfx

using fake_mfx::Call;
using fake_mfx::Fn;
using fake_mfx::Reply;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {

// Session and core.

mfxStatus MFX_CDECL MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    // The session is recorded as null because no handle exists yet; it is filled in below once the
    // session opens. A failed Init keeps the null.
    Call& call = fake_mfx::Record(Fn::Init, "MFXInit", nullptr);
    call.impl = impl;
    if (ver != nullptr) call.version = *ver;
    if (session == nullptr) return fake_mfx::Finish(Fn::Init, MFX_ERR_NULL_PTR);
    Reply reply;
    // Only an error stops here. A scripted warning still opens the session and is returned at the
    // end, a pattern most of the entry points below follow.
    if (fake_mfx::NextReply(Fn::Init, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::Init, reply.status);
    auto& w = fake_mfx::W();
    mfxSession handle = reinterpret_cast<mfxSession>(w.nextHandle);
    w.nextHandle += 0x10;
    w.sessions.insert(handle);
    w.sessionImpl[handle] = impl;
    w.state.openSessions++;
    *session = handle;
    call.session = handle;
    return fake_mfx::Finish(Fn::Init, reply.status);
}

mfxStatus MFX_CDECL MFXClose(mfxSession session) {
    fake_mfx::Record(Fn::Close, "MFXClose", session);
    Reply reply;
    if (fake_mfx::NextReply(Fn::Close, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::Close, reply.status);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::Close, MFX_ERR_INVALID_HANDLE);
    fake_mfx::FinishPendingOf(session);
    auto& w = fake_mfx::W();
    // A late task ends with its session.
    if (w.lateSync != nullptr && w.syncPoints[w.lateSync] == session) w.lateSync = nullptr;
    w.sessions.erase(session);
    w.state.openSessions--;
    for (auto it = w.syncPoints.begin(); it != w.syncPoints.end();)
        it = it->second == session ? w.syncPoints.erase(it) : std::next(it);
    // Closing a session closes its components.
    fake_mfx::ReleaseHeld();
    fake_mfx::ReleaseVppHeld();
    w.state.encodeInitialized = false;
    w.state.vppInitialized = false;
    w.state.encodeFailed = MFX_ERR_NONE;
    w.state.vppFailed = MFX_ERR_NONE;
    w.state.encodeTaken = 0;
    w.state.vppTaken = 0;
    w.state.allocator = nullptr;
    return fake_mfx::Finish(Fn::Close, reply.status);
}

mfxStatus MFX_CDECL MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
    fake_mfx::Record(Fn::QueryIMPL, "MFXQueryIMPL", session);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::QueryIMPL, MFX_ERR_INVALID_HANDLE);
    if (impl == nullptr) return fake_mfx::Finish(Fn::QueryIMPL, MFX_ERR_NULL_PTR);
    Reply reply;
    if (fake_mfx::NextReply(Fn::QueryIMPL, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::QueryIMPL, reply.status);
    const auto& w = fake_mfx::W();
    *impl = w.script.hasQueryImpl ? w.script.queryImpl : w.sessionImpl.at(session);
    return fake_mfx::Finish(Fn::QueryIMPL, reply.status);
}

mfxStatus MFX_CDECL MFXVideoCORE_SetHandle(mfxSession session, mfxHandleType type, mfxHDL hdl) {
    Call& call = fake_mfx::Record(Fn::SetHandle, "MFXVideoCORE_SetHandle", session);
    call.handleType = type;
    call.handle = hdl;
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::SetHandle, MFX_ERR_INVALID_HANDLE);
    Reply reply;
    // The return value is not needed because there is no model state to change: the handle is only
    // kept in the call record, and the scripted status is passed on.
    fake_mfx::NextReply(Fn::SetHandle, &reply);
    return fake_mfx::Finish(Fn::SetHandle, reply.status);
}

mfxStatus MFX_CDECL MFXVideoCORE_SetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
    Call& call = fake_mfx::Record(Fn::SetFrameAllocator, "MFXVideoCORE_SetFrameAllocator", session);
    // The record gets a copy of the callbacks, which a test can inspect even after the caller's
    // allocator is gone.
    if (allocator != nullptr) call.allocator = *allocator;
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::SetFrameAllocator, MFX_ERR_INVALID_HANDLE);
    Reply reply;
    if (fake_mfx::NextReply(Fn::SetFrameAllocator, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::SetFrameAllocator, reply.status);
    // The model keeps the caller's pointer, not a copy, and ReadSurface calls through it. The
    // allocator must live until it is replaced or the session is closed; null goes back to using
    // surface pointers directly.
    fake_mfx::W().state.allocator = allocator;
    return fake_mfx::Finish(Fn::SetFrameAllocator, reply.status);
}

mfxStatus MFX_CDECL MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32 wait) {
    Call& call = fake_mfx::Record(Fn::SyncOperation, "MFXVideoCORE_SyncOperation", session);
    call.syncp = syncp;
    call.wait = wait;
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::SyncOperation, MFX_ERR_INVALID_HANDLE);
    Reply reply;
    if (fake_mfx::NextReply(Fn::SyncOperation, &reply) && reply.status < MFX_ERR_NONE) {
        // The operation ended in that error: its buffers are free again.
        fake_mfx::EndPending(syncp);
        fake_mfx::EndVppUpTo(syncp);
        return fake_mfx::Finish(Fn::SyncOperation, reply.status);
    }
    const auto known = fake_mfx::W().syncPoints.find(syncp);
    if (syncp == nullptr || known == fake_mfx::W().syncPoints.end() || known->second != session)
        return fake_mfx::Finish(Fn::SyncOperation, MFX_ERR_NULL_PTR);
    auto& w = fake_mfx::W();
    mfxStatus sts = reply.status;
    // The late task holds up every later one, as one engine runs them in order.
    if (sts == MFX_ERR_NONE && w.lateSync != nullptr &&
        reinterpret_cast<uintptr_t>(syncp) >= reinterpret_cast<uintptr_t>(w.lateSync)) {
        if (w.lateWaitsLeft > 0) {
            if (syncp == w.lateSync) w.lateWaitsLeft--;
            sts = MFX_WRN_IN_EXECUTION;
        } else if (syncp == w.lateSync) {
            sts = w.script.late.end;
            w.lateSync = nullptr;
            if (sts < MFX_ERR_NONE) {
                w.state.encodeFailed = sts;
                fake_mfx::EndPending(syncp);
                return fake_mfx::Finish(Fn::SyncOperation, sts);
            }
        } else {
            sts = MFX_WRN_IN_EXECUTION;
        }
    }
    if (sts == MFX_WRN_IN_EXECUTION) {
        // The wait ran out: it took all of its time.
        if (wait != 0) zav::platform::GetRetryClock().sleep(wait);
        return fake_mfx::Finish(Fn::SyncOperation, sts);
    }
    fake_mfx::EndPending(syncp);
    fake_mfx::EndVppUpTo(syncp);
    return fake_mfx::Finish(Fn::SyncOperation, sts);
}

// ENCODE.

mfxStatus MFX_CDECL MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request) {
    Call& call = fake_mfx::Record(Fn::EncodeQueryIOSurf, "MFXVideoENCODE_QueryIOSurf", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::EncodeQueryIOSurf, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr || request == nullptr) return fake_mfx::Finish(Fn::EncodeQueryIOSurf, MFX_ERR_NULL_PTR);
    Reply reply;
    if (fake_mfx::NextReply(Fn::EncodeQueryIOSurf, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::EncodeQueryIOSurf, reply.status);
    const auto& counts = fake_mfx::W().script.encodeSurfaces;
    std::memset(request, 0, sizeof(*request));
    request->Info = par->mfx.FrameInfo;
    request->NumFrameMin = counts.min;
    request->NumFrameSuggested = counts.suggested;
    // The memory type follows the caller's IOPattern, so a caller that asks for video memory input
    // gets a decoder target request. A nonzero Script::encodeType then replaces the whole value,
    // flags included.
    request->Type = static_cast<mfxU16>(
        MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_EXTERNAL_FRAME |
        fake_mfx::MemoryKind(par->IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY, MFX_MEMTYPE_DXVA2_DECODER_TARGET));
    if (fake_mfx::W().script.encodeType != 0) request->Type = fake_mfx::W().script.encodeType;
    call.requests.assign(request, request + 1);
    return fake_mfx::Finish(Fn::EncodeQueryIOSurf, reply.status);
}

mfxStatus MFX_CDECL MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
    Call& call = fake_mfx::Record(Fn::EncodeInit, "MFXVideoENCODE_Init", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::EncodeInit, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr) return fake_mfx::Finish(Fn::EncodeInit, MFX_ERR_NULL_PTR);
    auto& w = fake_mfx::W();
    // A second Init without a Close in between is refused before a scripted reply is used up.
    if (w.state.encodeInitialized) return fake_mfx::Finish(Fn::EncodeInit, MFX_ERR_UNDEFINED_BEHAVIOR);
    Reply reply;
    if (fake_mfx::NextReply(Fn::EncodeInit, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::EncodeInit, reply.status);
    // The rules adjust this copy only. Neither the caller's par nor call.param changes, so a
    // caller learns of an adjustment from the warning and from GetVideoParam.
    fake_mfx::ParamCopy running = call.param;
    mfxStatus sts = reply.status;
    if (w.script.hardwareRules) {
        const mfxStatus checked = fake_mfx::ApplyHardwareRules(&running.par.mfx);
        if (checked < MFX_ERR_NONE) return fake_mfx::Finish(Fn::EncodeInit, checked);
        // An error from the rules has already returned above. A scripted warning takes precedence
        // over the rules' warning, but the adjusted values are used either way.
        if (sts == MFX_ERR_NONE) sts = checked;
    }
    w.state.encodeInitialized = true;
    w.encodeParam = running;
    return fake_mfx::Finish(Fn::EncodeInit, sts);
}

mfxStatus MFX_CDECL MFXVideoENCODE_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    Call& call = fake_mfx::Record(Fn::EncodeGetVideoParam, "MFXVideoENCODE_GetVideoParam", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::EncodeGetVideoParam, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr) return fake_mfx::Finish(Fn::EncodeGetVideoParam, MFX_ERR_NULL_PTR);
    auto& w = fake_mfx::W();
    if (!w.state.encodeInitialized) return fake_mfx::Finish(Fn::EncodeGetVideoParam, MFX_ERR_NOT_INITIALIZED);
    Reply reply;
    if (fake_mfx::NextReply(Fn::EncodeGetVideoParam, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::EncodeGetVideoParam, reply.status);
    if (par->ExtParam != nullptr) {
        for (mfxU16 i = 0; i < par->NumExtParam; ++i) {
            mfxExtBuffer* ext = par->ExtParam[i];
            if (ext == nullptr || ext->BufferId != MFX_EXTBUFF_CODING_OPTION_SPSPPS) continue;
            if (w.script.parameterSetsUnwritten) continue;
            auto* sets = reinterpret_cast<mfxExtCodingOptionSPSPPS*>(ext);
            const auto& sps = w.script.sps;
            const auto& pps = w.script.pps;
            if (sets->SPSBuffer == nullptr || sets->PPSBuffer == nullptr)
                return fake_mfx::Finish(Fn::EncodeGetVideoParam, MFX_ERR_NULL_PTR);
            if (sets->SPSBufSize < sps.size() || sets->PPSBufSize < pps.size())
                return fake_mfx::Finish(Fn::EncodeGetVideoParam, MFX_ERR_NOT_ENOUGH_BUFFER);
            std::memcpy(sets->SPSBuffer, sps.data(), sps.size());
            std::memcpy(sets->PPSBuffer, pps.data(), pps.size());
            sets->SPSBufSize = static_cast<mfxU16>(sps.size());
            sets->PPSBufSize = static_cast<mfxU16>(pps.size());
        }
    }
    par->AsyncDepth = w.encodeParam.par.AsyncDepth;
    par->IOPattern = w.encodeParam.par.IOPattern;
    par->mfx = w.encodeParam.par.mfx;
    par->mfx.BufferSizeInKB = w.script.bufferSizeInKB;
    if (w.script.encodeReport) w.script.encodeReport(*par);
    return fake_mfx::Finish(Fn::EncodeGetVideoParam, reply.status);
}

mfxStatus MFX_CDECL MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface,
                                                    mfxBitstream* bs, mfxSyncPoint* syncp) {
    Call& call = fake_mfx::Record(Fn::EncodeFrameAsync, "MFXVideoENCODE_EncodeFrameAsync", session);
    call.surfaceIn = surface;
    call.surfaceTimeStamp = surface != nullptr ? surface->Data.TimeStamp : 0;
    call.bitstream = bs;
    call.bitstreamMaxLength = bs != nullptr ? bs->MaxLength : 0;
    call.hasCtrl = ctrl != nullptr;
    call.ctrlFrameType = ctrl != nullptr ? ctrl->FrameType : 0;
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::EncodeFrameAsync, MFX_ERR_INVALID_HANDLE);
    auto& world = fake_mfx::W();
    if (!world.state.encodeInitialized) return fake_mfx::Finish(Fn::EncodeFrameAsync, MFX_ERR_NOT_INITIALIZED);
    if (bs == nullptr || syncp == nullptr) return fake_mfx::Finish(Fn::EncodeFrameAsync, MFX_ERR_NULL_PTR);
    // A failed device answers every later call the same until the close.
    if (world.state.encodeFailed == MFX_ERR_NONE && world.script.encodeFailure.frames >= 0 &&
        world.state.encodeTaken >= world.script.encodeFailure.frames)
        world.state.encodeFailed = world.script.encodeFailure.status;
    if (world.state.encodeFailed != MFX_ERR_NONE) return fake_mfx::Finish(Fn::EncodeFrameAsync, world.state.encodeFailed);
    Reply reply;
    if (fake_mfx::NextReply(Fn::EncodeFrameAsync, &reply) && fake_mfx::ReplacesModel(reply)) {
        if (reply.status > MFX_ERR_NONE) *syncp = nullptr;
        return fake_mfx::Finish(Fn::EncodeFrameAsync, reply.status);
    }
    const bool idr = ctrl != nullptr && (ctrl->FrameType & MFX_FRAMETYPE_IDR) != 0;
    mfxStatus sts = fake_mfx::EncodeModel(session, surface, bs, syncp, idr);
    if (sts == MFX_ERR_NONE) {
        call.syncp = *syncp;
        sts = reply.status;
    }
    return fake_mfx::Finish(Fn::EncodeFrameAsync, sts);
}

mfxStatus MFX_CDECL MFXVideoENCODE_Close(mfxSession session) {
    fake_mfx::Record(Fn::EncodeClose, "MFXVideoENCODE_Close", session);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::EncodeClose, MFX_ERR_INVALID_HANDLE);
    auto& w = fake_mfx::W();
    if (!w.state.encodeInitialized) return fake_mfx::Finish(Fn::EncodeClose, MFX_ERR_NOT_INITIALIZED);
    fake_mfx::ReleaseHeld();
    w.state.encodeInitialized = false;
    w.state.encodeFailed = MFX_ERR_NONE;
    w.state.encodeTaken = 0;
    return fake_mfx::Finish(Fn::EncodeClose, MFX_ERR_NONE);
}

// VPP.

mfxStatus MFX_CDECL MFXVideoVPP_QueryIOSurf(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest request[2]) {
    Call& call = fake_mfx::Record(Fn::VppQueryIOSurf, "MFXVideoVPP_QueryIOSurf", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::VppQueryIOSurf, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr || request == nullptr) return fake_mfx::Finish(Fn::VppQueryIOSurf, MFX_ERR_NULL_PTR);
    Reply reply;
    if (fake_mfx::NextReply(Fn::VppQueryIOSurf, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::VppQueryIOSurf, reply.status);
    if (const mfxStatus refused = fake_mfx::CheckVppSignalInfo(*par); refused != MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::VppQueryIOSurf, refused);
    const auto& script = fake_mfx::W().script;
    std::memset(request, 0, 2 * sizeof(*request));
    request[0].Info = par->vpp.In;
    request[0].NumFrameMin = script.vppInSurfaces.min;
    request[0].NumFrameSuggested = script.vppInSurfaces.suggested;
    request[0].Type = static_cast<mfxU16>(
        MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_EXTERNAL_FRAME |
        fake_mfx::MemoryKind(par->IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET));
    request[1].Info = par->vpp.Out;
    request[1].NumFrameMin = script.vppOutSurfaces.min;
    request[1].NumFrameSuggested = script.vppOutSurfaces.suggested;
    request[1].Type = static_cast<mfxU16>(
        MFX_MEMTYPE_FROM_VPPOUT | MFX_MEMTYPE_EXTERNAL_FRAME |
        fake_mfx::MemoryKind(par->IOPattern & MFX_IOPATTERN_OUT_VIDEO_MEMORY, MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET));
    if (script.vppInType != 0) request[0].Type = script.vppInType;
    call.requests.assign(request, request + 2);
    return fake_mfx::Finish(Fn::VppQueryIOSurf, reply.status);
}

mfxStatus MFX_CDECL MFXVideoVPP_Init(mfxSession session, mfxVideoParam* par) {
    Call& call = fake_mfx::Record(Fn::VppInit, "MFXVideoVPP_Init", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::VppInit, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr) return fake_mfx::Finish(Fn::VppInit, MFX_ERR_NULL_PTR);
    auto& w = fake_mfx::W();
    if (w.state.vppInitialized) return fake_mfx::Finish(Fn::VppInit, MFX_ERR_UNDEFINED_BEHAVIOR);
    Reply reply;
    if (fake_mfx::NextReply(Fn::VppInit, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::VppInit, reply.status);
    if (const mfxStatus refused = fake_mfx::CheckVppSignalInfo(*par); refused != MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::VppInit, refused);
    w.state.vppInitialized = true;
    w.vppParam = call.param;
    return fake_mfx::Finish(Fn::VppInit, reply.status);
}

mfxStatus MFX_CDECL MFXVideoVPP_RunFrameVPPAsync(mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* out,
                                                 mfxExtVppAuxData*, mfxSyncPoint* syncp) {
    Call& call = fake_mfx::Record(Fn::VppRunFrameAsync, "MFXVideoVPP_RunFrameVPPAsync", session);
    call.surfaceIn = in;
    call.surfaceOut = out;
    call.surfaceTimeStamp = in != nullptr ? in->Data.TimeStamp : 0;
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::VppRunFrameAsync, MFX_ERR_INVALID_HANDLE);
    auto& w = fake_mfx::W();
    if (!w.state.vppInitialized) return fake_mfx::Finish(Fn::VppRunFrameAsync, MFX_ERR_NOT_INITIALIZED);
    if (out == nullptr || syncp == nullptr) return fake_mfx::Finish(Fn::VppRunFrameAsync, MFX_ERR_NULL_PTR);
    if (w.state.vppFailed == MFX_ERR_NONE && w.script.vppFailure.frames >= 0 &&
        w.state.vppTaken >= w.script.vppFailure.frames)
        w.state.vppFailed = w.script.vppFailure.status;
    if (w.state.vppFailed != MFX_ERR_NONE) return fake_mfx::Finish(Fn::VppRunFrameAsync, w.state.vppFailed);
    Reply reply;
    if (fake_mfx::NextReply(Fn::VppRunFrameAsync, &reply) && fake_mfx::ReplacesModel(reply)) {
        if (reply.status > MFX_ERR_NONE) *syncp = nullptr;
        return fake_mfx::Finish(Fn::VppRunFrameAsync, reply.status);
    }
    if (in != nullptr) {
        std::vector<uint8_t> pixels;
        mfxStatus sts = fake_mfx::ReadSurface(in, w.script.recordVppPixels ? &pixels : nullptr);
        if (sts != MFX_ERR_NONE) return fake_mfx::Finish(Fn::VppRunFrameAsync, sts);
        call.pixels = std::move(pixels);
        in->Data.Locked++;
        w.vppHeld.push_back({in, in->Data.TimeStamp});
        w.state.vppTaken++;
    }
    const bool produces = in != nullptr ? static_cast<int>(w.vppHeld.size()) > std::max(0, w.script.vppDelay)
                                        : !w.vppHeld.empty();
    w.state.vppFramesHeld = static_cast<int>(w.vppHeld.size());
    if (!produces) return fake_mfx::Finish(Fn::VppRunFrameAsync, MFX_ERR_MORE_DATA);
    mfxStatus sts = fake_mfx::ReadSurface(out, nullptr);
    if (sts != MFX_ERR_NONE) return fake_mfx::Finish(Fn::VppRunFrameAsync, sts);
    fake_mfx::HeldFrame frame = w.vppHeld.front();
    w.vppHeld.pop_front();
    w.state.vppFramesHeld = static_cast<int>(w.vppHeld.size());
    out->Data.TimeStamp = frame.timeStamp;
    *syncp = fake_mfx::NewSyncPoint(session);
    if (!w.script.vppKeepsInputLocked) {
        if (w.script.vppLocksUntilSync) {
            w.vppLocked[reinterpret_cast<uintptr_t>(*syncp)] = frame.surface;
        } else {
            fake_mfx::Unlock(frame.surface);
        }
    }
    call.syncp = *syncp;
    return fake_mfx::Finish(Fn::VppRunFrameAsync, reply.status);
}

mfxStatus MFX_CDECL MFXVideoVPP_Close(mfxSession session) {
    fake_mfx::Record(Fn::VppClose, "MFXVideoVPP_Close", session);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::VppClose, MFX_ERR_INVALID_HANDLE);
    auto& w = fake_mfx::W();
    if (!w.state.vppInitialized) return fake_mfx::Finish(Fn::VppClose, MFX_ERR_NOT_INITIALIZED);
    fake_mfx::ReleaseVppHeld();
    w.state.vppInitialized = false;
    w.state.vppFailed = MFX_ERR_NONE;
    w.state.vppTaken = 0;
    return fake_mfx::Finish(Fn::VppClose, MFX_ERR_NONE);
}

// The rest of what the wrapper classes reference; the plug-in uses none of it.

mfxStatus MFX_CDECL MFXInitEx(mfxInitParam, mfxSession*) { return fake_mfx::Unsupported("MFXInitEx", nullptr); }
mfxStatus MFX_CDECL MFXQueryVersion(mfxSession s, mfxVersion*) { return fake_mfx::Unsupported("MFXQueryVersion", s); }
mfxStatus MFX_CDECL MFXJoinSession(mfxSession s, mfxSession) { return fake_mfx::Unsupported("MFXJoinSession", s); }
mfxStatus MFX_CDECL MFXDisjoinSession(mfxSession s) { return fake_mfx::Unsupported("MFXDisjoinSession", s); }
mfxStatus MFX_CDECL MFXCloneSession(mfxSession s, mfxSession*) { return fake_mfx::Unsupported("MFXCloneSession", s); }
mfxStatus MFX_CDECL MFXSetPriority(mfxSession s, mfxPriority) { return fake_mfx::Unsupported("MFXSetPriority", s); }
mfxStatus MFX_CDECL MFXGetPriority(mfxSession s, mfxPriority*) { return fake_mfx::Unsupported("MFXGetPriority", s); }
mfxStatus MFX_CDECL MFXDoWork(mfxSession s) { return fake_mfx::Unsupported("MFXDoWork", s); }
mfxStatus MFX_CDECL MFXVideoCORE_SetBufferAllocator(mfxSession s, mfxBufferAllocator*) {
    return fake_mfx::Unsupported("MFXVideoCORE_SetBufferAllocator", s);
}
mfxStatus MFX_CDECL MFXVideoCORE_GetHandle(mfxSession s, mfxHandleType, mfxHDL*) {
    return fake_mfx::Unsupported("MFXVideoCORE_GetHandle", s);
}
mfxStatus MFX_CDECL MFXVideoCORE_QueryPlatform(mfxSession s, mfxPlatform*) {
    return fake_mfx::Unsupported("MFXVideoCORE_QueryPlatform", s);
}
mfxStatus MFX_CDECL MFXVideoENCODE_Query(mfxSession s, mfxVideoParam*, mfxVideoParam*) {
    return fake_mfx::Unsupported("MFXVideoENCODE_Query", s);
}
mfxStatus MFX_CDECL MFXVideoENCODE_Reset(mfxSession s, mfxVideoParam*) {
    return fake_mfx::Unsupported("MFXVideoENCODE_Reset", s);
}
mfxStatus MFX_CDECL MFXVideoENCODE_GetEncodeStat(mfxSession s, mfxEncodeStat*) {
    return fake_mfx::Unsupported("MFXVideoENCODE_GetEncodeStat", s);
}
mfxStatus MFX_CDECL MFXVideoVPP_Query(mfxSession s, mfxVideoParam*, mfxVideoParam*) {
    return fake_mfx::Unsupported("MFXVideoVPP_Query", s);
}
mfxStatus MFX_CDECL MFXVideoVPP_Reset(mfxSession s, mfxVideoParam*) {
    return fake_mfx::Unsupported("MFXVideoVPP_Reset", s);
}
mfxStatus MFX_CDECL MFXVideoVPP_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    Call& call = fake_mfx::Record(Fn::VppGetVideoParam, "MFXVideoVPP_GetVideoParam", session);
    call.hasParam = par != nullptr;
    call.param = fake_mfx::CopyParam(par);
    if (!fake_mfx::IsOpen(session)) return fake_mfx::Finish(Fn::VppGetVideoParam, MFX_ERR_INVALID_HANDLE);
    if (par == nullptr) return fake_mfx::Finish(Fn::VppGetVideoParam, MFX_ERR_NULL_PTR);
    auto& w = fake_mfx::W();
    if (!w.state.vppInitialized) return fake_mfx::Finish(Fn::VppGetVideoParam, MFX_ERR_NOT_INITIALIZED);
    Reply reply;
    if (fake_mfx::NextReply(Fn::VppGetVideoParam, &reply) && reply.status < MFX_ERR_NONE)
        return fake_mfx::Finish(Fn::VppGetVideoParam, reply.status);
    // The caller's extension list stays its own.
    mfxExtBuffer** ext = par->ExtParam;
    const mfxU16 numExt = par->NumExtParam;
    *par = w.vppParam.par;
    par->ExtParam = ext;
    par->NumExtParam = numExt;
    if (w.script.vppReport) w.script.vppReport(*par);
    return fake_mfx::Finish(Fn::VppGetVideoParam, reply.status);
}
mfxStatus MFX_CDECL MFXVideoVPP_GetVPPStat(mfxSession s, mfxVPPStat*) {
    return fake_mfx::Unsupported("MFXVideoVPP_GetVPPStat", s);
}
mfxStatus MFX_CDECL MFXVideoVPP_RunFrameVPPAsyncEx(mfxSession s, mfxFrameSurface1*, mfxFrameSurface1*,
                                                   mfxFrameSurface1**, mfxSyncPoint*) {
    return fake_mfx::Unsupported("MFXVideoVPP_RunFrameVPPAsyncEx", s);
}

}  // extern "C"

#pragma GCC diagnostic pop
