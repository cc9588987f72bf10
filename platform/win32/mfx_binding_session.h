// A session of the bound implementation library: the library's own session
// behind a record of ours, so each later call reaches the library that made
// it.
#ifndef ZAV_PLATFORM_WIN32_MFX_BINDING_SESSION_H
#define ZAV_PLATFORM_WIN32_MFX_BINDING_SESSION_H

#include <windows.h>

#include <mfxvideo.h>
#include <mfxenc.h>
#include <mfxpak.h>

#include <string>

#include "platform/win32/mfx_binding_search.h"

namespace zav::mfx_binding {

// Every C function the binding forwards; the flag marks those the plug-in
// or the binding itself calls: a library lacking one of them is refused.
#define ZAV_MFX_FORWARDED_FUNCTIONS(X)      \
    X(MFXQueryIMPL, true)                   \
    X(MFXQueryVersion, true)                \
    X(MFXJoinSession, false)                \
    X(MFXDisjoinSession, false)             \
    X(MFXCloneSession, false)               \
    X(MFXSetPriority, false)                \
    X(MFXGetPriority, false)                \
    X(MFXDoWork, false)                     \
    X(MFXVideoCORE_SetBufferAllocator, false) \
    X(MFXVideoCORE_SetFrameAllocator, true) \
    X(MFXVideoCORE_SetHandle, true)         \
    X(MFXVideoCORE_GetHandle, false)        \
    X(MFXVideoCORE_QueryPlatform, false)    \
    X(MFXVideoCORE_SyncOperation, true)     \
    X(MFXVideoENCODE_Query, false)          \
    X(MFXVideoENCODE_QueryIOSurf, true)     \
    X(MFXVideoENCODE_Init, true)            \
    X(MFXVideoENCODE_Reset, false)          \
    X(MFXVideoENCODE_Close, true)           \
    X(MFXVideoENCODE_GetVideoParam, true)   \
    X(MFXVideoENCODE_GetEncodeStat, false)  \
    X(MFXVideoENCODE_EncodeFrameAsync, true) \
    X(MFXVideoDECODE_Query, false)          \
    X(MFXVideoDECODE_DecodeHeader, false)   \
    X(MFXVideoDECODE_QueryIOSurf, false)    \
    X(MFXVideoDECODE_Init, false)           \
    X(MFXVideoDECODE_Reset, false)          \
    X(MFXVideoDECODE_Close, false)          \
    X(MFXVideoDECODE_GetVideoParam, false)  \
    X(MFXVideoDECODE_GetDecodeStat, false)  \
    X(MFXVideoDECODE_SetSkipMode, false)    \
    X(MFXVideoDECODE_GetPayload, false)     \
    X(MFXVideoDECODE_DecodeFrameAsync, false) \
    X(MFXVideoVPP_Query, false)             \
    X(MFXVideoVPP_QueryIOSurf, true)        \
    X(MFXVideoVPP_Init, true)               \
    X(MFXVideoVPP_Reset, false)             \
    X(MFXVideoVPP_Close, true)              \
    X(MFXVideoVPP_GetVideoParam, false)     \
    X(MFXVideoVPP_GetVPPStat, false)        \
    X(MFXVideoVPP_RunFrameVPPAsync, true)   \
    X(MFXVideoVPP_RunFrameVPPAsyncEx, false) \
    X(MFXVideoENC_Query, false)             \
    X(MFXVideoENC_QueryIOSurf, false)       \
    X(MFXVideoENC_Init, false)              \
    X(MFXVideoENC_Reset, false)             \
    X(MFXVideoENC_Close, false)             \
    X(MFXVideoENC_ProcessFrameAsync, false) \
    X(MFXVideoENC_GetVideoParam, false)     \
    X(MFXVideoPAK_Query, false)             \
    X(MFXVideoPAK_QueryIOSurf, false)       \
    X(MFXVideoPAK_Init, false)              \
    X(MFXVideoPAK_Reset, false)             \
    X(MFXVideoPAK_Close, false)             \
    X(MFXVideoPAK_ProcessFrameAsync, false) \
    X(MFXVideoPAK_GetVideoParam, false)

// The library's functions, null where it has none.
struct FunctionTable {
    decltype(&::MFXInit) MFXInit = nullptr;
    decltype(&::MFXInitEx) MFXInitEx = nullptr;
    decltype(&::MFXClose) MFXClose = nullptr;
#define ZAV_MFX_TABLE_ENTRY(name, required) decltype(&::name) name = nullptr;
    ZAV_MFX_FORWARDED_FUNCTIONS(ZAV_MFX_TABLE_ENTRY)
#undef ZAV_MFX_TABLE_ENTRY
};

struct BoundSession {
    HMODULE library = nullptr;  // one reference of the library, held per session
    FunctionTable functions;
    mfxSession session = nullptr;  // the library's own session
    BoundSession* next = nullptr;  // list of live sessions
};

// Loads a library by full path (its own folder first for its dependencies)
// or by bare name through the standard search, never the current directory
// or PATH; with critical-error boxes off while it loads.
HMODULE LoadLibraryAt(const std::string& path);

// Resolves the table of a loaded library. False when a function the plug-in
// needs, or every init function, is missing.
bool ResolveFunctions(HMODULE library, FunctionTable* table);

// The first function the plug-in needs that the library lacks; "" when it
// has them all.
std::string FirstMissingFunction(HMODULE library);

// What one load attempt came to.
enum class CandidateOutcome {
    kNotLoaded,      // the loader refused the file, or it is not there
    kIncomplete,     // it loaded, but lacks a function the plug-in needs
    kInitFailed,     // its init call refused the request
    kVersionFailed,  // its session could not tell its API version
    kOpened,
    kNoMemory,
};
struct CandidateTrial {
    CandidateOutcome outcome = CandidateOutcome::kNotLoaded;
    DWORD loadError = 0;                // the loader's error, when not loaded
    mfxStatus status = MFX_ERR_NONE;   // the init or version query's answer
    std::string missing;                // the function lacking, when incomplete
};

// One attempt as the search makes it: loads the candidate, resolves its
// functions and opens a session for the request with the candidate's
// implementation. Only when opened is *opened a live session (close it with
// CloseBoundSession); otherwise the library is unloaded again.
CandidateTrial TryCandidate(const LoadCandidate& candidate, const mfxInitParam& request, BoundSession** opened);

// Starts a session of the library for the request. Loads, in search order,
// every candidate until one initialises and answers MFXQueryVersion;
// MFX_ERR_UNSUPPORTED when none is found or usable, else the last failing
// library's status.
mfxStatus OpenBoundSession(const mfxInitParam& request, BoundSession** opened);

// A second session of the same library, joined to the first as the SDK's
// clone is.
mfxStatus CloneBoundSession(BoundSession* parent, BoundSession** clone);

// Closes the library's session and, when it closed, frees the record and
// the library reference. A session the library refuses to close stays.
mfxStatus CloseBoundSession(BoundSession* bound);

// The live record behind a handle handed out by MFXInit; null for null or
// any other value.
BoundSession* FindBoundSession(mfxSession handle);

inline mfxSession HandleOf(BoundSession* bound) { return reinterpret_cast<mfxSession>(bound); }

}  // namespace zav::mfx_binding

#endif
