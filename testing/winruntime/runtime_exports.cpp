// The SDK's C functions as the stand-in exports them (MFX_CDECL, the 32-bit
// layouts of the SDK's headers). Every call first finds its session among
// the live ones, so a foreign or stale handle gets MFX_ERR_INVALID_HANDLE,
// and nothing thrown inside crosses back to the application.
#include <windows.h>

#include <mfxvideo.h>
#include <mfxenc.h>
#include <mfxpak.h>

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "encode_stage.h"
#include "implementation_rules.h"
#include "session.h"
#include "vpp_stage.h"

#define WINRT_EXPORT extern "C" __declspec(dllexport)

namespace {

using winrt::Session;

std::mutex g_lock;
std::set<Session*> g_sessions;

std::string OwnFileName() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnFileName), &self))
        return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? "" : std::string(path, length);
}

// The machine's adapters as the test describes them; none when unset or
// unreadable.
std::map<int, unsigned> Adapters() {
    char text[256];
    const DWORD length = GetEnvironmentVariableA("ZAV_WINRUNTIME_ADAPTERS", text, sizeof(text));
    std::map<int, unsigned> adapters;
    if (length == 0 || length >= sizeof(text) || !winrt::ParseAdapterTable(text, &adapters)) adapters.clear();
    return adapters;
}

mfxStatus Open(mfxIMPL impl, const mfxVersion* version, mfxSession* session) {
    if (session == nullptr) return MFX_ERR_NULL_PTR;
    *session = nullptr;
    mfxVersion used = {};
    used.Major = winrt::kApiMajor;
    used.Minor = winrt::kApiMinor;
    if (version != nullptr && !winrt::VersionSupported(*version)) return MFX_ERR_UNSUPPORTED;
    mfxIMPL concrete = 0;
    const mfxStatus status =
        winrt::ChooseImplementation(winrt::KindOfModuleFile(OwnFileName()), impl, Adapters(), &concrete);
    if (status != MFX_ERR_NONE) return status;
    auto* opened = new Session(concrete, used);
    g_sessions.insert(opened);
    *session = reinterpret_cast<mfxSession>(opened);
    return MFX_ERR_NONE;
}

// Runs f on the live session behind the handle, under the runtime's lock.
template <typename F>
mfxStatus OnSession(mfxSession handle, F f) {
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        auto* session = reinterpret_cast<Session*>(handle);
        if (handle == nullptr || g_sessions.count(session) == 0) return MFX_ERR_INVALID_HANDLE;
        return f(*session);
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}

mfxStatus Unsupported(mfxSession handle) {
    return OnSession(handle, [](Session&) { return MFX_ERR_UNSUPPORTED; });
}

// Init of either stage: a hardware session must have been given its device.
mfxStatus ReadyForInit(const Session& session) {
    if (session.NeedsDevice() && !session.VideoMemoryUsable()) return MFX_ERR_NOT_INITIALIZED;
    return MFX_ERR_NONE;
}

}  // namespace

WINRT_EXPORT mfxStatus MFX_CDECL MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        return Open(impl, ver, session);
    } catch (...) {
        return MFX_ERR_MEMORY_ALLOC;
    }
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXInitEx(mfxInitParam par, mfxSession* session) {
    // External threading and a GPU copy are not offered.
    if (par.ExternalThreads != 0 || par.NumExtParam != 0) {
        if (session != nullptr) *session = nullptr;
        return MFX_ERR_UNSUPPORTED;
    }
    return MFXInit(par.Implementation, &par.Version, session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXClose(mfxSession session) {
    return OnSession(session, [](Session& s) {
        g_sessions.erase(&s);
        delete &s;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
    return OnSession(session, [&](Session& s) {
        if (impl == nullptr) return MFX_ERR_NULL_PTR;
        *impl = s.Impl();
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXQueryVersion(mfxSession session, mfxVersion* version) {
    return OnSession(session, [&](Session& s) {
        if (version == nullptr) return MFX_ERR_NULL_PTR;
        *version = s.Version();
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXJoinSession(mfxSession session, mfxSession) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXDisjoinSession(mfxSession session) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXCloneSession(mfxSession session, mfxSession*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXDoWork(mfxSession session) { return Unsupported(session); }

WINRT_EXPORT mfxStatus MFX_CDECL MFXSetPriority(mfxSession session, mfxPriority priority) {
    return OnSession(session, [&](Session& s) {
        if (priority < MFX_PRIORITY_LOW || priority > MFX_PRIORITY_HIGH) return MFX_ERR_INVALID_VIDEO_PARAM;
        s.SetPriority(priority);
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXGetPriority(mfxSession session, mfxPriority* priority) {
    return OnSession(session, [&](Session& s) {
        if (priority == nullptr) return MFX_ERR_NULL_PTR;
        *priority = s.Priority();
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SetBufferAllocator(mfxSession session, mfxBufferAllocator*) {
    return Unsupported(session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
    return OnSession(session, [&](Session& s) { return s.SetAllocator(allocator); });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SetHandle(mfxSession session, mfxHandleType type, mfxHDL hdl) {
    return OnSession(session, [&](Session& s) {
        if (s.StagesStarted()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        // A hardware session runs on the interface it was opened with.
        if (s.NeedsDevice() && type != s.DeviceType()) return MFX_ERR_INVALID_HANDLE;
        return s.Device().Set(type, hdl);
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_GetHandle(mfxSession session, mfxHandleType type, mfxHDL* hdl) {
    return OnSession(session, [&](Session& s) { return s.Device().Get(type, hdl); });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_QueryPlatform(mfxSession session, mfxPlatform* platform) {
    return OnSession(session, [&](Session& s) {
        if (platform == nullptr) return MFX_ERR_NULL_PTR;
        if (!s.NeedsDevice()) return MFX_ERR_UNSUPPORTED;
        *platform = mfxPlatform{};
        platform->CodeName = MFX_PLATFORM_KABYLAKE;
        platform->DeviceId = 0x5912;
        platform->MediaAdapterType = MFX_MEDIA_INTEGRATED;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32) {
    return OnSession(session, [&](Session& s) { return s.Sync(syncp); });
}

// ENCODE

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Query(mfxSession session, mfxVideoParam* in, mfxVideoParam* out) {
    return OnSession(session, [&](Session& s) {
        if (out == nullptr) return MFX_ERR_NULL_PTR;
        if (in == nullptr) return MFX_ERR_UNSUPPORTED;  // the capability listing is not offered
        const mfxStatus status = winrt::CheckEncodeParams(s, in, false);
        if (status != MFX_ERR_NONE) return status;
        mfxExtBuffer** ext = out->ExtParam;
        const mfxU16 count = out->NumExtParam;
        *out = *in;
        out->ExtParam = ext;
        out->NumExtParam = count;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                            mfxFrameAllocRequest* request) {
    return OnSession(session, [&](Session& s) {
        if (request == nullptr) return MFX_ERR_NULL_PTR;
        const mfxStatus status = winrt::CheckEncodeParams(s, par, false);
        if (status != MFX_ERR_NONE) return status;
        winrt::EncodeRequest(*par, request);
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
    return OnSession(session, [&](Session& s) {
        if (s.Encode()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        mfxStatus status = ReadyForInit(s);
        if (status == MFX_ERR_NONE) status = winrt::CheckEncodeParams(s, par, true);
        if (status != MFX_ERR_NONE) return status;
        s.Encode().reset(new winrt::EncodeStage(s, *par));
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Reset(mfxSession session, mfxVideoParam*) {
    return Unsupported(session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Close(mfxSession session) {
    return OnSession(session, [](Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        s.Encode().reset();
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    return OnSession(session, [&](Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        return s.Encode()->GetVideoParam(par);
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_GetEncodeStat(mfxSession session, mfxEncodeStat*) {
    return Unsupported(session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl*,
                                                                 mfxFrameSurface1* surface, mfxBitstream* bs,
                                                                 mfxSyncPoint* syncp) {
    return OnSession(session, [&](Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        return s.Encode()->EncodeFrame(surface, bs, syncp);
    });
}

// VPP

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Query(mfxSession session, mfxVideoParam* in, mfxVideoParam* out) {
    return OnSession(session, [&](Session& s) {
        if (out == nullptr) return MFX_ERR_NULL_PTR;
        if (in == nullptr) return MFX_ERR_UNSUPPORTED;
        const mfxStatus status = winrt::CheckVppParams(s, in, false);
        if (status != MFX_ERR_NONE) return status;
        mfxExtBuffer** ext = out->ExtParam;
        const mfxU16 count = out->NumExtParam;
        *out = *in;
        out->ExtParam = ext;
        out->NumExtParam = count;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                         mfxFrameAllocRequest request[2]) {
    return OnSession(session, [&](Session& s) {
        if (request == nullptr) return MFX_ERR_NULL_PTR;
        const mfxStatus status = winrt::CheckVppParams(s, par, false);
        if (status != MFX_ERR_NONE) return status;
        winrt::VppRequests(*par, request);
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Init(mfxSession session, mfxVideoParam* par) {
    return OnSession(session, [&](Session& s) {
        if (s.Vpp()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        mfxStatus status = ReadyForInit(s);
        if (status == MFX_ERR_NONE) status = winrt::CheckVppParams(s, par, true);
        if (status != MFX_ERR_NONE) return status;
        s.Vpp().reset(new winrt::VppStage(s, *par));
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Reset(mfxSession session, mfxVideoParam*) { return Unsupported(session); }

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Close(mfxSession session) {
    return OnSession(session, [](Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        s.Vpp().reset();
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_GetVideoParam(mfxSession session, mfxVideoParam* par) {
    return OnSession(session, [&](Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        return s.Vpp()->GetVideoParam(par);
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_GetVPPStat(mfxSession session, mfxVPPStat*) { return Unsupported(session); }

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_RunFrameVPPAsync(mfxSession session, mfxFrameSurface1* in,
                                                              mfxFrameSurface1* out, mfxExtVppAuxData*,
                                                              mfxSyncPoint* syncp) {
    return OnSession(session, [&](Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        return s.Vpp()->Run(in, out, syncp);
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_RunFrameVPPAsyncEx(mfxSession session, mfxFrameSurface1*,
                                                                mfxFrameSurface1*, mfxFrameSurface1**, mfxSyncPoint*) {
    return Unsupported(session);
}

// What this runtime does not do: DECODE, ENC and PAK.

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_Query(mfxSession session, mfxVideoParam*, mfxVideoParam*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_DecodeHeader(mfxSession session, mfxBitstream*, mfxVideoParam*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_QueryIOSurf(mfxSession session, mfxVideoParam*,
                                                            mfxFrameAllocRequest*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_Init(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_Reset(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_Close(mfxSession session) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_GetVideoParam(mfxSession session, mfxVideoParam*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_GetDecodeStat(mfxSession session, mfxDecodeStat*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_SetSkipMode(mfxSession session, mfxSkipMode) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_GetPayload(mfxSession session, mfxU64*, mfxPayload*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoDECODE_DecodeFrameAsync(mfxSession session, mfxBitstream*, mfxFrameSurface1*,
                                                                 mfxFrameSurface1**, mfxSyncPoint*) {
    return Unsupported(session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_Query(mfxSession session, mfxVideoParam*, mfxVideoParam*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_QueryIOSurf(mfxSession session, mfxVideoParam*, mfxFrameAllocRequest*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_Init(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_Reset(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_Close(mfxSession session) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_ProcessFrameAsync(mfxSession session, mfxENCInput*, mfxENCOutput*,
                                                               mfxSyncPoint*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENC_GetVideoParam(mfxSession session, mfxVideoParam*) {
    return Unsupported(session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_Query(mfxSession session, mfxVideoParam*, mfxVideoParam*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_QueryIOSurf(mfxSession session, mfxVideoParam*, mfxFrameAllocRequest*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_Init(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_Reset(mfxSession session, mfxVideoParam*) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_Close(mfxSession session) { return Unsupported(session); }
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_ProcessFrameAsync(mfxSession session, mfxPAKInput*, mfxPAKOutput*,
                                                               mfxSyncPoint*) {
    return Unsupported(session);
}
WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoPAK_GetVideoParam(mfxSession session, mfxVideoParam*) {
    return Unsupported(session);
}
