// The Media SDK's C functions, defined by the module itself: each one finds
// the library behind the session handle and hands the call on with the
// library's own session.
#include <new>

#include "platform/win32/mfx_binding_session.h"

using zav::mfx_binding::BoundSession;
using zav::mfx_binding::FindBoundSession;
using zav::mfx_binding::HandleOf;

namespace {

// Shared tail of MFXInit and MFXInitEx. Both callers have checked session and set it to null
// before coming here, so this function writes through the pointer without a check. The handle the
// application receives comes from HandleOf(bound) and stands for the binding's own object; the
// library's session stays inside as bound->session, and the other exports swap one for the other.
mfxStatus OpenSession(const mfxInitParam& request, mfxSession* session) {
    BoundSession* bound = nullptr;
    mfxStatus status = MFX_ERR_UNSUPPORTED;
    try {
        // The call reports through two channels, a status and the bound pointer, and the two are
        // read separately below.
        status = zav::mfx_binding::OpenBoundSession(request, &bound);
    } catch (...) {
        // The callers are C functions, and a C++ exception must not unwind through them into an
        // application that may not be C++. Anything thrown, an allocation failure included,
        // becomes a status here, and *session keeps the null the caller stored.
        return MFX_ERR_UNKNOWN;
    }
    *session = bound != nullptr ? HandleOf(bound) : nullptr;
    // Whether a handle is handed out depends on bound alone, not on the status. Positive mfxStatus
    // values are warnings, so a session opened with a warning reaches the application together
    // with that warning.
    return status;
}

}  // namespace

extern "C" {

// Packs the two old-style arguments into an mfxInitParam so that both init functions share one
// path. The version is only read: nothing is written back through ver, so an application that
// wants the actual version asks with MFXQueryVersion.
mfxStatus MFX_CDECL MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    if (session == nullptr) return MFX_ERR_NULL_PTR;
    *session = nullptr;
    // Zeroing the whole struct matters because only Implementation and Version are filled in
    // below. The other fields, such as the extension buffer pointer and its count, must not hold
    // stray stack values when the request is passed on.
    mfxInitParam request = {};
    request.Implementation = impl;
    // Without a version the application asks for the oldest API, 1.0.
    if (ver != nullptr) {
        request.Version = *ver;
    } else {
        request.Version.Major = 1;
        request.Version.Minor = 0;
    }
    return OpenSession(request, session);
}

// The extended form already carries a complete request, so it goes on as it came, without the
// version default that MFXInit applies. As there, the output is cleared first, so a failed call
// leaves a null session and not an old value.
mfxStatus MFX_CDECL MFXInitEx(mfxInitParam par, mfxSession* session) {
    if (session == nullptr) return MFX_ERR_NULL_PTR;
    *session = nullptr;
    return OpenSession(par, session);
}

// The handle is looked up before anything is released, so one that FindBoundSession does not know
// gives MFX_ERR_INVALID_HANDLE and nothing is closed. CloseBoundSession gets the whole bound
// object, not just the library's session, and its status is the result.
mfxStatus MFX_CDECL MFXClose(mfxSession session) {
    BoundSession* bound = FindBoundSession(session);
    if (bound == nullptr) return MFX_ERR_INVALID_HANDLE;
    return zav::mfx_binding::CloseBoundSession(bound);
}

// The new session has to be a bound one too: handing out the library's raw clone would give the
// application a handle the other exports could not look up. For that reason this is written out
// and not forwarded by the macro below.
mfxStatus MFX_CDECL MFXCloneSession(mfxSession session, mfxSession* clone) {
    BoundSession* bound = FindBoundSession(session);
    if (bound == nullptr) return MFX_ERR_INVALID_HANDLE;
    // The session is checked before the output pointer, so a call with both wrong reports the
    // invalid handle.
    if (clone == nullptr) return MFX_ERR_NULL_PTR;
    *clone = nullptr;
    BoundSession* cloned = nullptr;
    const mfxStatus status = zav::mfx_binding::CloneBoundSession(bound, &cloned);
    // As in OpenSession, the handle follows the object and not the status, so a clone made with a
    // warning is still delivered. Without an object *clone stays null.
    if (cloned != nullptr) *clone = HandleOf(cloned);
    return status;
}

// Two handles need translating here, which the forwarding macro cannot do, as it looks up only the
// one named session. Both lookups must succeed before either object is read, since the library
// comparison below dereferences them.
mfxStatus MFX_CDECL MFXJoinSession(mfxSession session, mfxSession child) {
    BoundSession* parent = FindBoundSession(session);
    BoundSession* joined = FindBoundSession(child);
    if (parent == nullptr || joined == nullptr) return MFX_ERR_INVALID_HANDLE;
    // Sessions of two different libraries cannot share work.
    if (parent->library != joined->library) return MFX_ERR_UNSUPPORTED;
    // A null entry in the function table is answered with MFX_ERR_UNSUPPORTED instead of being
    // called, the same rule the forwarded functions follow.
    if (parent->functions.MFXJoinSession == nullptr) return MFX_ERR_UNSUPPORTED;
    // Both arguments are the library's own sessions. As the libraries were found equal, the
    // parent's function table serves the child as well.
    return parent->functions.MFXJoinSession(parent->session, joined->session);
}

// The remaining functions differ only in their arguments.
#define ZAV_MFX_FORWARD(name, params, args)                              \
    mfxStatus MFX_CDECL name params {                                    \
        BoundSession* bound = FindBoundSession(session);                 \
        if (bound == nullptr) return MFX_ERR_INVALID_HANDLE;             \
        if (bound->functions.name == nullptr) return MFX_ERR_UNSUPPORTED; \
        mfxSession own = bound->session;                                 \
        return bound->functions.name args;                               \
    }

// Each line below defines one export. The first parameter must be called session, because the
// macro looks that name up, and the argument list must begin with own, the library's session that
// replaces it. MFXVideoENCODE_Init(session, par), for example, ends as
// bound->functions.MFXVideoENCODE_Init(own, par). The name also selects the table member, so the
// two must match. Other arguments go through unchecked and unchanged: a sync point filled in by an
// async call is the library's own, and MFXVideoCORE_SyncOperation passes it back as it is.
ZAV_MFX_FORWARD(MFXQueryIMPL, (mfxSession session, mfxIMPL* impl), (own, impl))
ZAV_MFX_FORWARD(MFXQueryVersion, (mfxSession session, mfxVersion* version), (own, version))
ZAV_MFX_FORWARD(MFXDisjoinSession, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXSetPriority, (mfxSession session, mfxPriority priority), (own, priority))
ZAV_MFX_FORWARD(MFXGetPriority, (mfxSession session, mfxPriority* priority), (own, priority))
ZAV_MFX_FORWARD(MFXDoWork, (mfxSession session), (own))

ZAV_MFX_FORWARD(MFXVideoCORE_SetBufferAllocator, (mfxSession session, mfxBufferAllocator* allocator), (own, allocator))
ZAV_MFX_FORWARD(MFXVideoCORE_SetFrameAllocator, (mfxSession session, mfxFrameAllocator* allocator), (own, allocator))
ZAV_MFX_FORWARD(MFXVideoCORE_SetHandle, (mfxSession session, mfxHandleType type, mfxHDL hdl), (own, type, hdl))
ZAV_MFX_FORWARD(MFXVideoCORE_GetHandle, (mfxSession session, mfxHandleType type, mfxHDL* hdl), (own, type, hdl))
ZAV_MFX_FORWARD(MFXVideoCORE_QueryPlatform, (mfxSession session, mfxPlatform* platform), (own, platform))
ZAV_MFX_FORWARD(MFXVideoCORE_SyncOperation, (mfxSession session, mfxSyncPoint syncp, mfxU32 wait), (own, syncp, wait))

ZAV_MFX_FORWARD(MFXVideoENCODE_Query, (mfxSession session, mfxVideoParam* in, mfxVideoParam* out), (own, in, out))
ZAV_MFX_FORWARD(MFXVideoENCODE_QueryIOSurf, (mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request),
                (own, par, request))
ZAV_MFX_FORWARD(MFXVideoENCODE_Init, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoENCODE_Reset, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoENCODE_Close, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXVideoENCODE_GetVideoParam, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoENCODE_GetEncodeStat, (mfxSession session, mfxEncodeStat* stat), (own, stat))
ZAV_MFX_FORWARD(MFXVideoENCODE_EncodeFrameAsync,
                (mfxSession session, mfxEncodeCtrl* ctrl, mfxFrameSurface1* surface, mfxBitstream* bs,
                 mfxSyncPoint* syncp),
                (own, ctrl, surface, bs, syncp))

ZAV_MFX_FORWARD(MFXVideoDECODE_Query, (mfxSession session, mfxVideoParam* in, mfxVideoParam* out), (own, in, out))
ZAV_MFX_FORWARD(MFXVideoDECODE_DecodeHeader, (mfxSession session, mfxBitstream* bs, mfxVideoParam* par),
                (own, bs, par))
ZAV_MFX_FORWARD(MFXVideoDECODE_QueryIOSurf, (mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request),
                (own, par, request))
ZAV_MFX_FORWARD(MFXVideoDECODE_Init, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoDECODE_Reset, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoDECODE_Close, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXVideoDECODE_GetVideoParam, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoDECODE_GetDecodeStat, (mfxSession session, mfxDecodeStat* stat), (own, stat))
ZAV_MFX_FORWARD(MFXVideoDECODE_SetSkipMode, (mfxSession session, mfxSkipMode mode), (own, mode))
ZAV_MFX_FORWARD(MFXVideoDECODE_GetPayload, (mfxSession session, mfxU64* ts, mfxPayload* payload), (own, ts, payload))
ZAV_MFX_FORWARD(MFXVideoDECODE_DecodeFrameAsync,
                (mfxSession session, mfxBitstream* bs, mfxFrameSurface1* surface_work, mfxFrameSurface1** surface_out,
                 mfxSyncPoint* syncp),
                (own, bs, surface_work, surface_out, syncp))

ZAV_MFX_FORWARD(MFXVideoVPP_Query, (mfxSession session, mfxVideoParam* in, mfxVideoParam* out), (own, in, out))
ZAV_MFX_FORWARD(MFXVideoVPP_QueryIOSurf, (mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest request[2]),
                (own, par, request))
ZAV_MFX_FORWARD(MFXVideoVPP_Init, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoVPP_Reset, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoVPP_Close, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXVideoVPP_GetVideoParam, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoVPP_GetVPPStat, (mfxSession session, mfxVPPStat* stat), (own, stat))
ZAV_MFX_FORWARD(MFXVideoVPP_RunFrameVPPAsync,
                (mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* out, mfxExtVppAuxData* aux,
                 mfxSyncPoint* syncp),
                (own, in, out, aux, syncp))
ZAV_MFX_FORWARD(MFXVideoVPP_RunFrameVPPAsyncEx,
                (mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* surface_work,
                 mfxFrameSurface1** surface_out, mfxSyncPoint* syncp),
                (own, in, surface_work, surface_out, syncp))

ZAV_MFX_FORWARD(MFXVideoENC_Query, (mfxSession session, mfxVideoParam* in, mfxVideoParam* out), (own, in, out))
ZAV_MFX_FORWARD(MFXVideoENC_QueryIOSurf, (mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request),
                (own, par, request))
ZAV_MFX_FORWARD(MFXVideoENC_Init, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoENC_Reset, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoENC_Close, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXVideoENC_ProcessFrameAsync, (mfxSession session, mfxENCInput* in, mfxENCOutput* out,
                                                mfxSyncPoint* syncp),
                (own, in, out, syncp))
ZAV_MFX_FORWARD(MFXVideoENC_GetVideoParam, (mfxSession session, mfxVideoParam* par), (own, par))

ZAV_MFX_FORWARD(MFXVideoPAK_Query, (mfxSession session, mfxVideoParam* in, mfxVideoParam* out), (own, in, out))
ZAV_MFX_FORWARD(MFXVideoPAK_QueryIOSurf, (mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest request[2]),
                (own, par, request))
ZAV_MFX_FORWARD(MFXVideoPAK_Init, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoPAK_Reset, (mfxSession session, mfxVideoParam* par), (own, par))
ZAV_MFX_FORWARD(MFXVideoPAK_Close, (mfxSession session), (own))
ZAV_MFX_FORWARD(MFXVideoPAK_ProcessFrameAsync, (mfxSession session, mfxPAKInput* in, mfxPAKOutput* out,
                                                mfxSyncPoint* syncp),
                (own, in, out, syncp))
ZAV_MFX_FORWARD(MFXVideoPAK_GetVideoParam, (mfxSession session, mfxVideoParam* par), (own, par))

#undef ZAV_MFX_FORWARD

}  // extern "C"
