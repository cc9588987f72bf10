// A tiny stand-in for the SDK's implementation library: it answers the calls
// the binding forwards and writes each one, with the session it was handed,
// into a log that tests read through FakeRuntimeLog.
//
// FAKE_RUNTIME_HARDWARE builds a hardware library, which, as a real one,
// runs only on an Intel adapter: HARDWARE to HARDWARE4 are adapter indices
// 0 to 3 and HARDWARE_ANY is index 0, reported as plain HARDWARE; it
// refuses software and automatic types, as the software one refuses
// hardware types. The adapters it sees are the list in the environment
// variable FAKE_RUNTIME_ADAPTERS_D3D9 (for VIA_D3D9) or
// FAKE_RUNTIME_ADAPTERS_DXGI (any other), as "8086:5912,10de:1b80"; unset,
// the one Intel adapter of the test prefix.
// FAKE_RUNTIME_WITHOUT_INIT_EX builds an older library that has only
// MFXInit; FAKE_RUNTIME_WITHOUT_ENCODE_INIT one the plug-in cannot drive;
// FAKE_RUNTIME_WITHOUT_DEVICE one that loads but finds no device;
// FAKE_RUNTIME_QUERY_VERSION_FAILS one whose sessions open but cannot tell
// their version; FAKE_RUNTIME_WITHOUT_QUERY_VERSION one without that function; FAKE_RUNTIME_MISSING_DEPENDENCY one that imports from a DLL
// the loader cannot find, so it never loads.
//
// Every init call, opened or refused, is also added to the environment
// variable FAKE_RUNTIME_TRAIL as "folder\file impl=0x0305 opened;", and
// every closed session as "folder\file closed;": the trail outlives the
// library when the binding unloads it. Loading the library writes the
// thread's error mode at that moment into FAKE_RUNTIME_LOAD_ERROR_MODE.
#include <windows.h>

#include <mfxvideo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

struct FakeSession {
    unsigned magic;
    int number;
    mfxIMPL impl;
    mfxVersion version;
    FakeSession* parent;  // the session this one is joined to
    int children;         // sessions joined to this one
};
constexpr unsigned kMagic = 0x5a415646;

std::string g_log;
int g_sessionCount = 0;

void Append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Append(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_log += line;
    g_log += ';';
}

// Names the session the way the log does, or flags a handle that is not one
// of this library's own sessions.
FakeSession* Own(mfxSession session) {
    auto* fake = reinterpret_cast<FakeSession*>(session);
    if (fake == nullptr || fake->magic != kMagic) return nullptr;
    return fake;
}

std::string Environment(const char* name) {
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? value : "";
}

// "folder\file" of this library.
std::string OwnName() {
    HMODULE self = nullptr;
    char path[MAX_PATH] = {};
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnName), &self) ||
        GetModuleFileNameA(self, path, MAX_PATH) == 0)
        return "?";
    const std::string text = path;
    const size_t file = text.find_last_of('\\');
    const size_t folder = file == std::string::npos || file == 0 ? std::string::npos : text.find_last_of('\\', file - 1);
    return folder == std::string::npos ? text : text.substr(folder + 1);
}

void AddToTrail(const std::string& entry) {
    SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", (Environment("FAKE_RUNTIME_TRAIL") + entry).c_str());
}

void AddToTrail(mfxIMPL impl, mfxStatus status) {
    char entry[MAX_PATH + 64];
    std::snprintf(entry, sizeof(entry), "%s impl=0x%04x %s;", OwnName().c_str(), static_cast<unsigned>(impl),
                  status == MFX_ERR_NONE ? "opened" : "refused");
    AddToTrail(entry);
}

#ifdef FAKE_RUNTIME_MISSING_DEPENDENCY
// From a DLL that lies where the loader never looks.
extern "C" __declspec(dllimport) int AbsentDependencyValue();
#endif

#ifdef FAKE_RUNTIME_HARDWARE
// The vendor of the adapter at an index, 0 when there is none.
unsigned VendorAt(mfxIMPL impl, unsigned index) {
    const bool d3d9 = (impl & 0x0f00) == MFX_IMPL_VIA_D3D9;
    std::string list = Environment(d3d9 ? "FAKE_RUNTIME_ADAPTERS_D3D9" : "FAKE_RUNTIME_ADAPTERS_DXGI");
    if (list.empty()) list = "8086:5912";
    const char* at = list.c_str();
    for (unsigned i = 0; *at != '\0'; ++i) {
        char* end = nullptr;
        const unsigned long vendor = std::strtoul(at, &end, 16);
        if (i == index) return static_cast<unsigned>(vendor);
        at = std::strchr(at, ',');
        if (at == nullptr) break;
        ++at;
    }
    return 0;
}

// The type the session runs as, or 0 when this library cannot serve the request.
mfxIMPL Served(mfxIMPL impl) {
    const mfxIMPL rest = impl & ~static_cast<mfxIMPL>(0xff);
    unsigned index = 0;
    switch (MFX_IMPL_BASETYPE(impl)) {
    case MFX_IMPL_HARDWARE:
    case MFX_IMPL_HARDWARE_ANY: index = 0; break;
    case MFX_IMPL_HARDWARE2: index = 1; break;
    case MFX_IMPL_HARDWARE3: index = 2; break;
    case MFX_IMPL_HARDWARE4: index = 3; break;
    default: return 0;
    }
    if (VendorAt(impl, index) != 0x8086) return 0;
    const mfxIMPL concrete[] = {MFX_IMPL_HARDWARE, MFX_IMPL_HARDWARE2, MFX_IMPL_HARDWARE3, MFX_IMPL_HARDWARE4};
    return concrete[index] | rest;
}
#else
mfxIMPL Served(mfxIMPL impl) { return MFX_IMPL_BASETYPE(impl) == MFX_IMPL_SOFTWARE ? impl : 0; }
#endif

mfxStatus TryOpen(mfxIMPL impl, mfxVersion version, mfxSession* session) {
    // A version no runtime offers: fail the way a device would.
    if (version.Major == 99) return MFX_ERR_DEVICE_FAILED;
#ifdef FAKE_RUNTIME_MISSING_DEPENDENCY
    if (AbsentDependencyValue() != 0) return MFX_ERR_UNSUPPORTED;
#endif
#ifdef FAKE_RUNTIME_WITHOUT_DEVICE
    return MFX_ERR_UNSUPPORTED;
#endif
    const mfxIMPL served = Served(impl);
    if (served == 0) return MFX_ERR_UNSUPPORTED;
    auto* fake = new FakeSession{kMagic, ++g_sessionCount, served, version, nullptr, 0};
    *session = reinterpret_cast<mfxSession>(fake);
    return MFX_ERR_NONE;
}

mfxStatus Open(mfxIMPL impl, mfxVersion version, mfxSession* session) {
    const mfxStatus status = TryOpen(impl, version, session);
    AddToTrail(impl, status);
    return status;
}

}  // namespace

#define FAKE_SESSION_CALL(name)                         \
    FakeSession* fake = Own(session);                   \
    if (fake == nullptr) {                              \
        Append(#name " foreign");                       \
        return MFX_ERR_INVALID_HANDLE;                  \
    }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char mode[16];
        std::snprintf(mode, sizeof(mode), "0x%04lx", static_cast<unsigned long>(GetThreadErrorMode()));
        SetEnvironmentVariableA("FAKE_RUNTIME_LOAD_ERROR_MODE", mode);
    }
    return TRUE;
}

FAKE_EXPORT const char* FakeRuntimeLog() { return g_log.c_str(); }
FAKE_EXPORT void FakeRuntimeReset() { g_log.clear(); }

#ifndef FAKE_RUNTIME_WITHOUT_INIT_EX
FAKE_EXPORT mfxStatus MFXInitEx(mfxInitParam par, mfxSession* session) {
    Append("MFXInitEx impl=0x%04x ver=%u.%u", static_cast<unsigned>(par.Implementation), par.Version.Major,
           par.Version.Minor);
    return Open(par.Implementation, par.Version, session);
}
#endif

FAKE_EXPORT mfxStatus MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    Append("MFXInit impl=0x%04x ver=%u.%u", static_cast<unsigned>(impl), ver ? ver->Major : 0u,
           ver ? ver->Minor : 0u);
    return Open(impl, ver ? *ver : mfxVersion{}, session);
}

FAKE_EXPORT mfxStatus MFXClose(mfxSession session) {
    FAKE_SESSION_CALL(MFXClose)
    Append("MFXClose s%d", fake->number);
    // As the SDK does: a session with others joined to it stays open.
    if (fake->children > 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (fake->parent != nullptr) fake->parent->children--;
    fake->magic = 0;
    delete fake;
    AddToTrail(OwnName() + " closed;");
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
    FAKE_SESSION_CALL(MFXQueryIMPL)
    Append("MFXQueryIMPL s%d", fake->number);
    *impl = fake->impl;
    return MFX_ERR_NONE;
}

#ifndef FAKE_RUNTIME_WITHOUT_QUERY_VERSION
FAKE_EXPORT mfxStatus MFXQueryVersion(mfxSession session, mfxVersion* version) {
    FAKE_SESSION_CALL(MFXQueryVersion)
    Append("MFXQueryVersion s%d", fake->number);
#ifdef FAKE_RUNTIME_QUERY_VERSION_FAILS
    (void)version;
    return MFX_ERR_UNKNOWN;
#else
    *version = fake->version;
    return MFX_ERR_NONE;
#endif
}
#endif

FAKE_EXPORT mfxStatus MFXJoinSession(mfxSession session, mfxSession child) {
    FAKE_SESSION_CALL(MFXJoinSession)
    FakeSession* joined = Own(child);
    Append("MFXJoinSession s%d s%d", fake->number, joined ? joined->number : -1);
    if (joined == nullptr) return MFX_ERR_INVALID_HANDLE;
    joined->parent = fake;
    fake->children++;
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXDisjoinSession(mfxSession session) {
    FAKE_SESSION_CALL(MFXDisjoinSession)
    Append("MFXDisjoinSession s%d", fake->number);
    if (fake->parent == nullptr) return MFX_ERR_UNDEFINED_BEHAVIOR;
    fake->parent->children--;
    fake->parent = nullptr;
    return MFX_ERR_NONE;
}

// The calls the plug-in makes; each logs its session and one argument that
// shows the call arrived unchanged.
FAKE_EXPORT mfxStatus MFXVideoCORE_SetHandle(mfxSession session, mfxHandleType type, mfxHDL hdl) {
    FAKE_SESSION_CALL(MFXVideoCORE_SetHandle)
    Append("MFXVideoCORE_SetHandle s%d type=%d hdl=%p", fake->number, static_cast<int>(type), hdl);
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoCORE_SetFrameAllocator(mfxSession session, mfxFrameAllocator* allocator) {
    FAKE_SESSION_CALL(MFXVideoCORE_SetFrameAllocator)
    Append("MFXVideoCORE_SetFrameAllocator s%d %p", fake->number, static_cast<void*>(allocator));
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32 wait) {
    FAKE_SESSION_CALL(MFXVideoCORE_SyncOperation)
    Append("MFXVideoCORE_SyncOperation s%d %p wait=%u", fake->number, static_cast<void*>(syncp), wait);
    return MFX_ERR_NONE;
}

// Video memory as Direct3D 9 processor targets, the kind Wine makes, when
// the parameters ask for video memory; system memory otherwise.
mfxU16 MemoryFor(const mfxVideoParam* par, mfxU16 videoPattern) {
    return par != nullptr && (par->IOPattern & videoPattern) != 0 ? MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET
                                                                  : MFX_MEMTYPE_SYSTEM_MEMORY;
}

// Surface requests sized after the parameters, so a session start can go on
// to allocate its pools.
FAKE_EXPORT mfxStatus MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request) {
    FAKE_SESSION_CALL(MFXVideoENCODE_QueryIOSurf)
    Append("MFXVideoENCODE_QueryIOSurf s%d", fake->number);
    if (request) {
        if (par) request->Info = par->mfx.FrameInfo;
        request->Type = static_cast<mfxU16>(MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE |
                                            MemoryFor(par, MFX_IOPATTERN_IN_VIDEO_MEMORY));
        request->NumFrameMin = 3;
        request->NumFrameSuggested = 7;
    }
    return MFX_ERR_NONE;
}

#ifndef FAKE_RUNTIME_WITHOUT_ENCODE_INIT
FAKE_EXPORT mfxStatus MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
    FAKE_SESSION_CALL(MFXVideoENCODE_Init)
    Append("MFXVideoENCODE_Init s%d async=%u", fake->number, par ? par->AsyncDepth : 0u);
    return MFX_WRN_PARTIAL_ACCELERATION;
}
#endif

FAKE_EXPORT mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession session, mfxVideoParam*) {
    FAKE_SESSION_CALL(MFXVideoENCODE_GetVideoParam)
    Append("MFXVideoENCODE_GetVideoParam s%d", fake->number);
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl*, mfxFrameSurface1* surface,
                                                      mfxBitstream*, mfxSyncPoint*) {
    FAKE_SESSION_CALL(MFXVideoENCODE_EncodeFrameAsync)
    Append("MFXVideoENCODE_EncodeFrameAsync s%d %s", fake->number, surface ? "surface" : "drain");
    return surface ? MFX_ERR_NONE : MFX_ERR_MORE_DATA;
}

FAKE_EXPORT mfxStatus MFXVideoENCODE_Close(mfxSession session) {
    FAKE_SESSION_CALL(MFXVideoENCODE_Close)
    Append("MFXVideoENCODE_Close s%d", fake->number);
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoVPP_QueryIOSurf(mfxSession session, mfxVideoParam* par, mfxFrameAllocRequest* request) {
    FAKE_SESSION_CALL(MFXVideoVPP_QueryIOSurf)
    Append("MFXVideoVPP_QueryIOSurf s%d", fake->number);
    if (request && par) {
        request[0].Info = par->vpp.In;
        request[1].Info = par->vpp.Out;
        request[0].Type = static_cast<mfxU16>(MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN |
                                              MemoryFor(par, MFX_IOPATTERN_IN_VIDEO_MEMORY));
        request[1].Type = static_cast<mfxU16>(MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT |
                                              MemoryFor(par, MFX_IOPATTERN_OUT_VIDEO_MEMORY));
        for (int i = 0; i < 2; ++i) request[i].NumFrameMin = request[i].NumFrameSuggested = 2;
    }
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoVPP_Init(mfxSession session, mfxVideoParam*) {
    FAKE_SESSION_CALL(MFXVideoVPP_Init)
    Append("MFXVideoVPP_Init s%d", fake->number);
    return MFX_ERR_NONE;
}

FAKE_EXPORT mfxStatus MFXVideoVPP_RunFrameVPPAsync(mfxSession session, mfxFrameSurface1* in, mfxFrameSurface1*,
                                                   mfxExtVppAuxData*, mfxSyncPoint*) {
    FAKE_SESSION_CALL(MFXVideoVPP_RunFrameVPPAsync)
    Append("MFXVideoVPP_RunFrameVPPAsync s%d %s", fake->number, in ? "surface" : "drain");
    // Nothing is held back, so a drain ends at once.
    return in ? MFX_ERR_NONE : MFX_ERR_MORE_DATA;
}

FAKE_EXPORT mfxStatus MFXVideoVPP_Close(mfxSession session) {
    FAKE_SESSION_CALL(MFXVideoVPP_Close)
    Append("MFXVideoVPP_Close s%d", fake->number);
    return MFX_ERR_NONE;
}
