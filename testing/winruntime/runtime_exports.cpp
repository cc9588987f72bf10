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
#include "runtime_script.h"
#include "session.h"
#include "video_params.h"
#include "vpp_stage.h"

// C linkage keeps the C++ name decoration off the exported names, so the functions can be looked
// up by their SDK names.
#define WINRT_EXPORT extern "C" __declspec(dllexport)

namespace {

using winrt::Session;

// Guards g_sessions and the sessions in it. It is held for the whole of a call, so calls on
// different sessions also run one after another. It is not recursive: nothing that runs under it
// may call an exported function on the same thread.
std::mutex g_lock;
// Owns the sessions: Open adds them, and MFXClose removes and deletes them. A handle is the
// address of its Session, so membership here is what makes a handle valid.
std::set<Session*> g_sessions;

std::string OwnFileName() {
    HMODULE self = nullptr;
    // Looks the module up by an address inside it, which finds this library rather than the
    // application's executable, whatever name it was loaded under. The reference count is left
    // alone, so there is nothing to release.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnFileName), &self))
        return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off. The empty result makes KindOfModuleFile
    // answer Unknown, and ChooseImplementation then refuses the session.
    return length == 0 || length >= MAX_PATH ? "" : std::string(path, length);
}

// The machine's adapters as the test describes them; none when unset or
// unreadable.
std::map<int, unsigned> Adapters() {
    char text[256];
    // When the buffer is too small, the call returns the size it needs, so a length of
    // sizeof(text) or more means that text holds no usable value.
    const DWORD length = GetEnvironmentVariableA("ZAV_WINRUNTIME_ADAPTERS", text, sizeof(text));
    std::map<int, unsigned> adapters;
    // A failed parse can leave the entries before the bad one in the map. Clearing it makes a
    // faulty table mean no adapter at all, so hardware requests are refused.
    if (length == 0 || length >= sizeof(text) || !winrt::ParseAdapterTable(text, &adapters)) adapters.clear();
    return adapters;
}

// The test's script of the runtime's timing; false when it is set but not
// readable, so that a mistyped script fails the session instead of running
// on defaults.
bool Script(winrt::RuntimeScript* script) {
    char text[512];
    const DWORD length = GetEnvironmentVariableA("ZAV_WINRUNTIME_SCRIPT", text, sizeof(text));
    // The call returns 0 for an empty variable as well as an unset one, so both run on the
    // defaults.
    if (length == 0) {
        *script = winrt::RuntimeScript{};
        return true;
    }
    return length < sizeof(text) && winrt::ParseRuntimeScript(text, script);
}

// Expects the caller to hold g_lock, since it changes g_sessions. The handle is nulled before any
// check, so a refused request leaves the application with a null handle and not an old value.
mfxStatus Open(mfxIMPL impl, const mfxVersion* version, mfxSession* session) {
    if (session == nullptr) return MFX_ERR_NULL_PTR;
    *session = nullptr;
    mfxVersion used = {};
    used.Major = winrt::kApiMajor;
    used.Minor = winrt::kApiMinor;
    // A null version accepts whatever the runtime has. A lower minor version is accepted too, but
    // the session is still created with the runtime's own version in used, not the requested one.
    if (version != nullptr && !winrt::VersionSupported(*version)) return MFX_ERR_UNSUPPORTED;
    mfxIMPL concrete = 0;
    const mfxStatus status =
        winrt::ChooseImplementation(winrt::KindOfModuleFile(OwnFileName()), impl, Adapters(), &concrete);
    if (status != MFX_ERR_NONE) return status;
    winrt::RuntimeScript script;
    if (!Script(&script)) return MFX_ERR_UNSUPPORTED;
    auto* opened = new Session(concrete, used, script);
    // Registered before the handle is given out; without this entry OnSession would refuse the
    // handle.
    g_sessions.insert(opened);
    *session = reinterpret_cast<mfxSession>(opened);
    return MFX_ERR_NONE;
}

// Runs f on the live session behind the handle, under the runtime's lock.
template <typename F>
mfxStatus OnSession(mfxSession handle, F f) {
    // The lock is taken inside the try block because locking a std::mutex can throw as well. The
    // guard is gone by the time a handler runs, so the lock is free again on every path out.
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        auto* session = reinterpret_cast<Session*>(handle);
        // The cast pointer is only compared with the set's entries, and it is not dereferenced
        // until it has been found there. A stale handle can therefore be tested without touching
        // freed memory.
        if (handle == nullptr || g_sessions.count(session) == 0) return MFX_ERR_INVALID_HANDLE;
        // f gets a reference that holds only while the lock does, so it must not be kept past the
        // call.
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
    // A session that needs no device passes at once. For the others this sets the order of calls:
    // open the session, set the device handle, then initialise a stage.
    if (session.NeedsDevice() && !session.VideoMemoryUsable()) return MFX_ERR_NOT_INITIALIZED;
    return MFX_ERR_NONE;
}

}  // namespace

// A function this runtime does not offer, which still checks its session first.
#define WINRT_UNSUPPORTED(name, ...) \
    WINRT_EXPORT mfxStatus MFX_CDECL name(mfxSession session, ##__VA_ARGS__) { return Unsupported(session); }

// There is no session to look up yet, so this cannot go through OnSession and takes the lock and
// stops exceptions itself. Any exception is reported as a failed allocation.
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
        // A null session pointer is tolerated only on this path; otherwise Open reports it as
        // MFX_ERR_NULL_PTR.
        if (session != nullptr) *session = nullptr;
        return MFX_ERR_UNSUPPORTED;
    }
    // par was passed by value, so the version pointer refers to this function's own copy, which
    // outlives the call. The lock must not be taken here, because MFXInit takes it.
    return MFXInit(par.Implementation, &par.Version, session);
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXClose(mfxSession session) {
    return OnSession(session, [](Session& s) {
        // Erased first, while the address is still that of a live object; both steps run under the
        // lock, so no other call can find the session in between. Nothing may use s after the
        // delete, and OnSession only returns the status.
        g_sessions.erase(&s);
        delete &s;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
    return OnSession(session, [&](Session& s) {
        // The handle is checked before the arguments: a bad handle together with a null pointer
        // gives MFX_ERR_INVALID_HANDLE.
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

// The parameter types after the name go into the signature unnamed, as their values are ignored.
// With none, as for MFXDisjoinSession, the ## in the macro also drops the comma before them.
WINRT_UNSUPPORTED(MFXJoinSession, mfxSession)
WINRT_UNSUPPORTED(MFXDisjoinSession)
WINRT_UNSUPPORTED(MFXCloneSession, mfxSession*)
WINRT_UNSUPPORTED(MFXDoWork)

WINRT_EXPORT mfxStatus MFX_CDECL MFXSetPriority(mfxSession session, mfxPriority priority) {
    return OnSession(session, [&](Session& s) {
        // A value out of range is refused and not clamped, and the session keeps the priority it
        // had.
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

WINRT_UNSUPPORTED(MFXVideoCORE_SetBufferAllocator, mfxBufferAllocator*)

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
    return OnSession(session, [&](Session& s) { return s.SetAllocator(allocator); });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SetHandle(mfxSession session, mfxHandleType type, mfxHDL hdl) {
    return OnSession(session, [&](Session& s) {
        // The device has to be set before the stages start; from then on a new handle is refused.
        if (s.StagesStarted()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        // A hardware session runs on the interface it was opened with.
        if (s.NeedsDevice() && type != s.DeviceType()) return MFX_ERR_INVALID_HANDLE;
        // A session that needs no device gets here with any handle type, and the answer is then up
        // to Set alone.
        return s.Device().Set(type, hdl);
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_GetHandle(mfxSession session, mfxHandleType type, mfxHDL* hdl) {
    return OnSession(session, [&](Session& s) { return s.Device().Get(type, hdl); });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_QueryPlatform(mfxSession session, mfxPlatform* platform) {
    return OnSession(session, [&](Session& s) {
        if (platform == nullptr) return MFX_ERR_NULL_PTR;
        // A software session has no platform to describe, and *platform stays as the caller passed
        // it.
        if (!s.NeedsDevice()) return MFX_ERR_UNSUPPORTED;
        *platform = mfxPlatform{};
        // These values are fixed: they do not follow the adapter table or the device handle that
        // was set.
        platform->CodeName = MFX_PLATFORM_KABYLAKE;
        platform->DeviceId = 0x5912;
        platform->MediaAdapterType = MFX_MEDIA_INTEGRATED;
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32 wait) {
    // g_lock stays held for as long as Sync takes, so calls on every other session wait for it
    // too.
    return OnSession(session, [&](Session& s) { return s.Sync(syncp, wait); });
}

// ENCODE

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Query(mfxSession session, mfxVideoParam* in, mfxVideoParam* out) {
    return OnSession(session, [&](Session& s) {
        if (out == nullptr) return MFX_ERR_NULL_PTR;
        if (in == nullptr) return MFX_ERR_UNSUPPORTED;  // the capability listing is not offered
        mfxVideoParam corrected;
        const mfxStatus status = winrt::CheckEncodeParams(s, winrt::EncodeCall::Query, in, &corrected);
        if (status < MFX_ERR_NONE) return status;
        winrt::CopyKeepingExtBuffers(corrected, out);
        return status;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                            mfxFrameAllocRequest* request) {
    return OnSession(session, [&](Session& s) {
        if (request == nullptr) return MFX_ERR_NULL_PTR;
        mfxVideoParam corrected;
        const mfxStatus status = winrt::CheckEncodeParams(s, winrt::EncodeCall::QueryIOSurf, par, &corrected);
        if (status < MFX_ERR_NONE) return status;
        // The request follows the corrected parameters; a correction alone
        // is Query's and Init's to report.
        winrt::EncodeRequest(corrected, s.DeviceType(), request);
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
    return OnSession(session, [&](Session& s) {
        if (s.Encode()) return MFX_ERR_UNDEFINED_BEHAVIOR;
        mfxStatus status = ReadyForInit(s);
        mfxVideoParam corrected;
        if (status == MFX_ERR_NONE) status = winrt::CheckEncodeParams(s, winrt::EncodeCall::Init, par, &corrected);
        if (status < MFX_ERR_NONE) return status;
        // It runs with what it corrected, and says so.
        s.Encode().reset(new winrt::EncodeStage(s, corrected));
        const mfxStatus started = s.Encode()->Start();
        if (started != MFX_ERR_NONE) {
            s.Encode().reset();
            return started;
        }
        return status;
    });
}

WINRT_UNSUPPORTED(MFXVideoENCODE_Reset, mfxVideoParam*)

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_Close(mfxSession session) {
    return OnSession(session, [](Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        // Comes while the stage still exists, so that work finished here can still use it. The
        // reset then empties the pointer, and the session can be given a new encoder.
        s.FinishWork();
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

WINRT_UNSUPPORTED(MFXVideoENCODE_GetEncodeStat, mfxEncodeStat*)

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl*,
                                                                 mfxFrameSurface1* surface, mfxBitstream* bs,
                                                                 mfxSyncPoint* syncp) {
    return OnSession(session, [&](Session& s) {
        if (!s.Encode()) return MFX_ERR_NOT_INITIALIZED;
        // The per-frame control structure is unnamed above and has no effect. The other pointers
        // go on unchecked, so null values are for EncodeFrame to judge.
        return s.Encode()->EncodeFrame(surface, bs, syncp);
    });
}

// VPP

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Query(mfxSession session, mfxVideoParam* in, mfxVideoParam* out) {
    return OnSession(session, [&](Session& s) {
        if (out == nullptr) return MFX_ERR_NULL_PTR;
        if (in == nullptr) return MFX_ERR_UNSUPPORTED;
        const mfxStatus status = winrt::CheckVppParams(s, in, false);
        // Stricter than the encoder's query: there is no corrected copy here, so a warning also
        // ends the call and nothing is copied to out.
        if (status != MFX_ERR_NONE) return status;
        winrt::CopyKeepingExtBuffers(*in, out);
        return MFX_ERR_NONE;
    });
}

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                         mfxFrameAllocRequest request[2]) {
    return OnSession(session, [&](Session& s) {
        // Only the array pointer is tested; the caller has to provide both elements, one request
        // for the input surfaces and one for the output.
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
        // The stage is built from the caller's own parameters, since the check hands back no
        // corrected set. Encoder and VPP are separate, so either can be initialised without the
        // other.
        s.Vpp().reset(new winrt::VppStage(s, *par));
        return MFX_ERR_NONE;
    });
}

WINRT_UNSUPPORTED(MFXVideoVPP_Reset, mfxVideoParam*)

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_Close(mfxSession session) {
    return OnSession(session, [](Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        // The same order as in MFXVideoENCODE_Close: FinishWork is called on the whole session,
        // and the stage goes only after it.
        s.FinishWork();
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

WINRT_UNSUPPORTED(MFXVideoVPP_GetVPPStat, mfxVPPStat*)

WINRT_EXPORT mfxStatus MFX_CDECL MFXVideoVPP_RunFrameVPPAsync(mfxSession session, mfxFrameSurface1* in,
                                                              mfxFrameSurface1* out, mfxExtVppAuxData*,
                                                              mfxSyncPoint* syncp) {
    return OnSession(session, [&](Session& s) {
        if (!s.Vpp()) return MFX_ERR_NOT_INITIALIZED;
        // The auxiliary data parameter is unnamed and ignored.
        return s.Vpp()->Run(in, out, syncp);
    });
}

// Only the plain RunFrameVPPAsync does any work; this variant answers MFX_ERR_UNSUPPORTED on a
// live session, even when VPP is initialised.
WINRT_UNSUPPORTED(MFXVideoVPP_RunFrameVPPAsyncEx, mfxFrameSurface1*, mfxFrameSurface1*, mfxFrameSurface1**, mfxSyncPoint*)

// What this runtime does not do: DECODE, ENC and PAK.

WINRT_UNSUPPORTED(MFXVideoDECODE_Query, mfxVideoParam*, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoDECODE_DecodeHeader, mfxBitstream*, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoDECODE_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
WINRT_UNSUPPORTED(MFXVideoDECODE_Init, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoDECODE_Reset, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoDECODE_Close)
WINRT_UNSUPPORTED(MFXVideoDECODE_GetVideoParam, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoDECODE_GetDecodeStat, mfxDecodeStat*)
WINRT_UNSUPPORTED(MFXVideoDECODE_SetSkipMode, mfxSkipMode)
WINRT_UNSUPPORTED(MFXVideoDECODE_GetPayload, mfxU64*, mfxPayload*)
WINRT_UNSUPPORTED(MFXVideoDECODE_DecodeFrameAsync, mfxBitstream*, mfxFrameSurface1*, mfxFrameSurface1**, mfxSyncPoint*)

WINRT_UNSUPPORTED(MFXVideoENC_Query, mfxVideoParam*, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoENC_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
WINRT_UNSUPPORTED(MFXVideoENC_Init, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoENC_Reset, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoENC_Close)
WINRT_UNSUPPORTED(MFXVideoENC_ProcessFrameAsync, mfxENCInput*, mfxENCOutput*, mfxSyncPoint*)
WINRT_UNSUPPORTED(MFXVideoENC_GetVideoParam, mfxVideoParam*)

WINRT_UNSUPPORTED(MFXVideoPAK_Query, mfxVideoParam*, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoPAK_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
WINRT_UNSUPPORTED(MFXVideoPAK_Init, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoPAK_Reset, mfxVideoParam*)
WINRT_UNSUPPORTED(MFXVideoPAK_Close)
WINRT_UNSUPPORTED(MFXVideoPAK_ProcessFrameAsync, mfxPAKInput*, mfxPAKOutput*, mfxSyncPoint*)
WINRT_UNSUPPORTED(MFXVideoPAK_GetVideoParam, mfxVideoParam*)
