// The C functions that the SDK's dispatcher looks up in an implementation
// library. The dispatcher refuses a library that lacks any of them, so the
// ones this runtime does not serve exist and answer MFX_ERR_UNSUPPORTED.
#include <mfxvideo.h>
// After mfxvideo.h, which declares the session type they use.
#include <mfxenc.h>
#include <mfxpak.h>
#include <mfxplugin.h>

#include <cstdlib>
#include <new>

#include "sw_session.h"

// C linkage keeps the names unmangled, as the dispatcher looks them up by name, and default
// visibility exports them even when the library is built with hidden symbols.
#define SWRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The highest API version accepted at Init, the one reported by MFXQueryVersion, and the one
// assumed when MFXInit gets no version.
constexpr mfxU16 kApiMajor = 1;
constexpr mfxU16 kApiMinor = 35;

// The handle is the Session's own address, with no table behind it. It must come from MFXInitEx
// and must not be used after MFXClose.
swrt::Session* SessionOf(mfxSession session) { return reinterpret_cast<swrt::Session*>(session); }

// No C++ exception may reach the dispatcher.
template <typename F>
mfxStatus Guarded(mfxSession session, F&& body) {
    // Null is the one bad handle that can be told apart, and it must be caught before the
    // dereference below.
    if (!session) return MFX_ERR_INVALID_HANDLE;
    try {
        return body(*SessionOf(session));
    } catch (const std::bad_alloc&) {
        // Allocations inside the body, such as the output queue or a new stage, end here as a
        // status.
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}

}  // namespace

SWRT_EXPORT mfxStatus MFXInitEx(mfxInitParam par, mfxSession* session) {
    if (!session) return MFX_ERR_NULL_PTR;
    *session = nullptr;
    const mfxIMPL base = par.Implementation & 0xFF;
    const mfxIMPL via = par.Implementation & 0xFF00;
    if (base != MFX_IMPL_SOFTWARE && base != MFX_IMPL_AUTO && base != MFX_IMPL_AUTO_ANY) return MFX_ERR_UNSUPPORTED;
    if (via != 0 && via != MFX_IMPL_VIA_ANY) return MFX_ERR_UNSUPPORTED;
    if (par.Version.Major > kApiMajor || (par.Version.Major == kApiMajor && par.Version.Minor > kApiMinor))
        return MFX_ERR_UNSUPPORTED;
    swrt::StallScript script;
    const char* text = std::getenv("ZAV_SWRUNTIME_SCRIPT");
    if (!swrt::ParseStallScript(text != nullptr ? text : "", &script)) return MFX_ERR_UNDEFINED_BEHAVIOR;
    auto* created = new (std::nothrow) swrt::Session(MFX_IMPL_SOFTWARE);
    if (!created) return MFX_ERR_MEMORY_ALLOC;
    created->SetScript(script);
    *session = reinterpret_cast<mfxSession>(created);
    return MFX_ERR_NONE;
}

// The older entry point, expressed through MFXInitEx so that both apply the same checks. Fields it
// has no argument for stay zero.
SWRT_EXPORT mfxStatus MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    mfxInitParam par{};
    par.Implementation = impl;
    if (ver) {
        par.Version = *ver;
    } else {
        // Naming the runtime's own version makes the version check in MFXInitEx pass.
        par.Version.Major = kApiMajor;
        par.Version.Minor = kApiMinor;
    }
    return MFXInitEx(par, session);
}

// Destroys the session together with any stage still open, so closing the stages first is not
// required. An encoder that is still open unlocks the surfaces it holds, which must therefore
// still exist at this point.
SWRT_EXPORT mfxStatus MFXClose(mfxSession session) {
    if (!session) return MFX_ERR_INVALID_HANDLE;
    delete SessionOf(session);  // closes x264 and joins its threads
    return MFX_ERR_NONE;
}

SWRT_EXPORT mfxStatus MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!impl) return MFX_ERR_NULL_PTR;
        *impl = s.Impl();
        return MFX_ERR_NONE;
    });
}

// Reports what the runtime implements, not the version that was requested at Init.
SWRT_EXPORT mfxStatus MFXQueryVersion(mfxSession session, mfxVersion* version) {
    return Guarded(session, [&](swrt::Session&) {
        if (!version) return MFX_ERR_NULL_PTR;
        version->Major = kApiMajor;
        version->Minor = kApiMinor;
        return MFX_ERR_NONE;
    });
}

// Sessions here stand alone. These stubs do not look at the handle, so even a null session answers
// MFX_ERR_UNSUPPORTED and not MFX_ERR_INVALID_HANDLE; the same holds for the other stubs below.
SWRT_EXPORT mfxStatus MFXJoinSession(mfxSession, mfxSession) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXDisjoinSession(mfxSession) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXDoWork(mfxSession) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXSetPriority(mfxSession session, mfxPriority priority) {
    return Guarded(session, [&](swrt::Session& s) {
        s.SetPriority(priority);
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXGetPriority(mfxSession session, mfxPriority* priority) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!priority) return MFX_ERR_NULL_PTR;
        *priority = s.Priority();
        return MFX_ERR_NONE;
    });
}

// ---- CORE
SWRT_EXPORT mfxStatus MFXVideoCORE_SetBufferAllocator(mfxSession, mfxBufferAllocator*) {
    return MFX_ERR_UNSUPPORTED;
}

// Has to be called before either stage is initialized, or after both are closed. The session's
// allocator is then handed to the stages with every frame call.
SWRT_EXPORT mfxStatus MFXVideoCORE_SetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
    return Guarded(session, [&](swrt::Session& s) {
        // Surfaces already handed to a stage were allocated by the old one.
        if (s.Vpp() || s.Encode()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        s.SetAllocator(allocator);
        return MFX_ERR_NONE;
    });
}

// A software session has no device to be given.
SWRT_EXPORT mfxStatus MFXVideoCORE_SetHandle(mfxSession, mfxHandleType, mfxHDL) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoCORE_GetHandle(mfxSession, mfxHandleType, mfxHDL*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoCORE_QueryPlatform(mfxSession, mfxPlatform*) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!syncp) return MFX_ERR_NULL_PTR;
        // The work behind every issued sync point finished inside its call;
        // the script may have it answer late.
        return s.Wait(syncp);
    });
}

// ---- ENCODE
SWRT_EXPORT mfxStatus MFXVideoENCODE_Query(mfxSession session, mfxVideoParam* in, mfxVideoParam* out) {
    return Guarded(session, [&](swrt::Session&) {
        if (!out) return MFX_ERR_NULL_PTR;
        if (!in) return MFX_ERR_UNSUPPORTED;  // the capability listing is not offered
        return swrt::EncodeStage::Query(*in, out);
    });
}

// Works before Init and leaves the session unchanged. It is not a cheap query, since the stage
// opens a temporary x264 encoder to learn its delay.
SWRT_EXPORT mfxStatus MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                 mfxFrameAllocRequest* request) {
    return Guarded(session, [&](swrt::Session&) {
        if (!par || !request) return MFX_ERR_NULL_PTR;
        return swrt::EncodeStage::QueryIOSurf(*par, request);
    });
}

SWRT_EXPORT mfxStatus MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!par) return MFX_ERR_NULL_PTR;
        if (s.Encode()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        s.StageOpened(swrt::Stage::Encode);
        return swrt::EncodeStage::Open(*par, &s.Encode());
    });
}

// New parameters need a Close followed by an Init.
SWRT_EXPORT mfxStatus MFXVideoENCODE_Reset(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }

// Destroying the stage discards frames still delayed or queued and unlocks their surfaces. A
// caller that wants those frames first calls EncodeFrameAsync without a surface until it answers
// MFX_ERR_MORE_DATA.
SWRT_EXPORT mfxStatus MFXVideoENCODE_Close(mfxSession session) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        s.Encode().reset();
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    return Guarded(session, [&](swrt::Session& s) {
        // Checked before the stage, so a null parameter answers MFX_ERR_NULL_PTR even when ENCODE
        // was never initialized.
        if (!par) return MFX_ERR_NULL_PTR;
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        return s.Encode()->GetVideoParam(par);
    });
}

SWRT_EXPORT mfxStatus MFXVideoENCODE_GetEncodeStat(mfxSession, mfxEncodeStat*) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl*, mfxFrameSurface1* surface,
                                                      mfxBitstream* bs, mfxSyncPoint* syncp) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        if (!bs || !syncp) return MFX_ERR_NULL_PTR;
        *syncp = nullptr;
        if (const mfxStatus failed = s.StageFailure(swrt::Stage::Encode); failed != MFX_ERR_NONE) return failed;
        const mfxStatus sts = s.Encode()->EncodeFrame(s.Allocator(), surface, bs);
        if (surface && (sts == MFX_ERR_NONE || sts == MFX_ERR_MORE_DATA)) s.StageTook(swrt::Stage::Encode);
        if (sts == MFX_ERR_NONE) *syncp = s.NewSyncPoint(swrt::Stage::Encode);
        return sts;
    });
}

// ---- DECODE: not offered
SWRT_EXPORT mfxStatus MFXVideoDECODE_Query(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
// DECODE calls still need their exact SDK signatures: the headers declare these C functions, and a
// differing parameter list would not compile.
SWRT_EXPORT mfxStatus MFXVideoDECODE_DecodeHeader(mfxSession, mfxBitstream*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_QueryIOSurf(mfxSession, mfxVideoParam*, mfxFrameAllocRequest*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_Init(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_Reset(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_Close(mfxSession) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_GetVideoParam(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_GetDecodeStat(mfxSession, mfxDecodeStat*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_SetSkipMode(mfxSession, mfxSkipMode) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_GetPayload(mfxSession, mfxU64*, mfxPayload*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoDECODE_DecodeFrameAsync(mfxSession, mfxBitstream*, mfxFrameSurface1*, mfxFrameSurface1**,
                                                      mfxSyncPoint*) {
    return MFX_ERR_UNSUPPORTED;
}

// ---- VPP
SWRT_EXPORT mfxStatus MFXVideoVPP_Query(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }

// The request is an array of two, the first for VPP's input surfaces and the second for its output
// surfaces, so the caller must provide room for both.
SWRT_EXPORT mfxStatus MFXVideoVPP_QueryIOSurf(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest request[2]) {
    return Guarded(session, [&](swrt::Session&) {
        if (!par || !request) return MFX_ERR_NULL_PTR;
        // Validation comes first, so refused parameters leave both requests unwritten.
        if (mfxStatus sts = swrt::VppStage::Validate(*par); sts != MFX_ERR_NONE) return sts;
        swrt::VppStage::FillRequests(*par, request);
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXVideoVPP_Init(mfxSession session, mfxVideoParam* par) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!par) return MFX_ERR_NULL_PTR;
        if (s.Vpp()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        if (mfxStatus sts = swrt::VppStage::Validate(*par); sts != MFX_ERR_NONE) return sts;
        s.Vpp() = std::make_unique<swrt::VppStage>(*par);
        s.StageOpened(swrt::Stage::Vpp);
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXVideoVPP_Reset(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXVideoVPP_Close(mfxSession session) {
    return Guarded(session, [&](swrt::Session& s) {
        // Closing a stage that is not open, or closing it twice, is reported and not ignored.
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        s.Vpp().reset();
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXVideoVPP_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!par) return MFX_ERR_NULL_PTR;
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        s.Vpp()->GetVideoParam(par);
        return MFX_ERR_NONE;
    });
}

SWRT_EXPORT mfxStatus MFXVideoVPP_GetVPPStat(mfxSession, mfxVPPStat*) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXVideoVPP_RunFrameVPPAsync(mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1* out,
                                                   mfxExtVppAuxData*, mfxSyncPoint* syncp) {
    return Guarded(session, [&](swrt::Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        if (!syncp) return MFX_ERR_NULL_PTR;
        *syncp = nullptr;
        if (const mfxStatus failed = s.StageFailure(swrt::Stage::Vpp); failed != MFX_ERR_NONE) return failed;
        const mfxStatus sts = s.Vpp()->Run(s.Allocator(), in, out);
        if (in && sts == MFX_ERR_NONE) s.StageTook(swrt::Stage::Vpp);
        if (sts == MFX_ERR_NONE) *syncp = s.NewSyncPoint(swrt::Stage::Vpp);
        return sts;
    });
}

SWRT_EXPORT mfxStatus MFXVideoVPP_RunFrameVPPAsyncEx(mfxSession, mfxFrameSurface1*, mfxFrameSurface1*,
                                                     mfxFrameSurface1**, mfxSyncPoint*) {
    // Callers have to use MFXVideoVPP_RunFrameVPPAsync, which writes to an output surface they
    // supply.
    return MFX_ERR_UNSUPPORTED;
}

// ---- USER, ENC, PAK: not offered
SWRT_EXPORT mfxStatus MFXVideoUSER_Register(mfxSession, mfxU32, const mfxPlugin*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoUSER_Unregister(mfxSession, mfxU32) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoUSER_GetPlugin(mfxSession, mfxU32, mfxPlugin*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoUSER_ProcessFrameAsync(mfxSession, const mfxHDL*, mfxU32, const mfxHDL*, mfxU32,
                                                     mfxSyncPoint*) {
    return MFX_ERR_UNSUPPORTED;
}

// ENC and PAK are the split halves of encoding. Here the whole of it is served through the ENCODE
// functions, so these exist only to satisfy the dispatcher's lookup.
SWRT_EXPORT mfxStatus MFXVideoENC_Query(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoENC_QueryIOSurf(mfxSession, mfxVideoParam*, mfxFrameAllocRequest*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoENC_Init(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoENC_Reset(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoENC_Close(mfxSession) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoENC_ProcessFrameAsync(mfxSession, mfxENCInput*, mfxENCOutput*, mfxSyncPoint*) {
    return MFX_ERR_UNSUPPORTED;
}
SWRT_EXPORT mfxStatus MFXVideoENC_GetVideoParam(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }

SWRT_EXPORT mfxStatus MFXVideoPAK_Query(mfxSession, mfxVideoParam*, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoPAK_QueryIOSurf(mfxSession, mfxVideoParam*, mfxFrameAllocRequest*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoPAK_Init(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoPAK_Reset(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoPAK_Close(mfxSession) { return MFX_ERR_UNSUPPORTED; }
SWRT_EXPORT mfxStatus MFXVideoPAK_ProcessFrameAsync(mfxSession, mfxPAKInput*, mfxPAKOutput*, mfxSyncPoint*) {
    return MFX_ERR_UNSUPPORTED;
}
SWRT_EXPORT mfxStatus MFXVideoPAK_GetVideoParam(mfxSession, mfxVideoParam*) { return MFX_ERR_UNSUPPORTED; }
