#include "platform/win32/mfx_binding_session.h"

#include <new>
#include <vector>

#include "platform/win32/binding_paths.h"
#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/mfx_binding_system.h"

namespace zav::mfx_binding {

namespace {

// Live sessions. Like the rest of the plug-in, the binding is called from the
// host's one thread, so the list takes no lock.
BoundSession* g_pSessions = nullptr;

void Register(BoundSession* bound) {
    bound->next = g_pSessions;
    g_pSessions = bound;
}

void Unregister(BoundSession* bound) {
    for (BoundSession** link = &g_pSessions; *link != nullptr; link = &(*link)->next) {
        if (*link == bound) {
            *link = bound->next;
            return;
        }
    }
}

template <typename Function>
void ResolveOne(HMODULE library, const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

mfxStatus InitLibrarySession(const FunctionTable& functions, const mfxInitParam& request, mfxSession* session) {
    mfxInitParam param = request;
    if (functions.MFXInitEx != nullptr) return functions.MFXInitEx(param, session);
    // An older library without MFXInitEx takes the implementation and version alone.
    return functions.MFXInit(param.Implementation, &param.Version, session);
}

// While a runtime loads, a dependency it lacks fails the load instead of
// putting a system error box in front of the capture server, as the SDK's
// dispatcher does; the mode before is back afterwards. Only this thread's
// mode is touched where the system can (Windows 7 on); older ones have the
// process-wide mode alone. Bound by name so the module still loads there.
class QuietLoadErrors {
public:
    QuietLoadErrors() {
        const ThreadModeFunctions& thread = ThreadFunctions();
        if (thread.get != nullptr && thread.set != nullptr) {
            m_previous = thread.get();
            m_threadMode = thread.set(m_previous | SEM_FAILCRITICALERRORS, nullptr) != FALSE;
            if (m_threadMode) return;
        }
        m_previous = SetErrorMode(SEM_FAILCRITICALERRORS);
        SetErrorMode(m_previous | SEM_FAILCRITICALERRORS);
        m_processMode = true;
    }
    ~QuietLoadErrors() {
        // The load's own error stays what the caller reads.
        const DWORD error = GetLastError();
        if (m_threadMode) ThreadFunctions().set(m_previous, nullptr);
        if (m_processMode) SetErrorMode(m_previous);
        SetLastError(error);
    }
    QuietLoadErrors(const QuietLoadErrors&) = delete;
    QuietLoadErrors& operator=(const QuietLoadErrors&) = delete;

private:
    struct ThreadModeFunctions {
        DWORD(WINAPI* get)();
        BOOL(WINAPI* set)(DWORD mode, LPDWORD previous);
    };
    static const ThreadModeFunctions& ThreadFunctions() {
        static const ThreadModeFunctions functions = [] {
            HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
            ThreadModeFunctions found = {nullptr, nullptr};
            if (kernel != nullptr) {
                ResolveOne(kernel, "GetThreadErrorMode", &found.get);
                ResolveOne(kernel, "SetThreadErrorMode", &found.set);
            }
            return found;
        }();
        return functions;
    }

    UINT m_previous = 0;
    bool m_threadMode = false;
    bool m_processMode = false;
};

HMODULE LoadQuietly(const std::string& path, DWORD flags) {
    const std::wstring wide = zav::platform::WidePath(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const auto load = CurrentSystem().loadLibrary != nullptr ? CurrentSystem().loadLibrary : LoadLibraryExW;
    QuietLoadErrors quiet;
    return load(wide.c_str(), nullptr, flags);
}

// Drops a library session that opened but is not fit for use. A session
// the library will not close keeps its library loaded: unloading it would
// pull code away that the session may still run.
void Discard(BoundSession* bound) {
    const bool closed = bound->functions.MFXClose(bound->session) >= MFX_ERR_NONE;
    if (closed) FreeLibrary(bound->library);
    delete bound;
}

}  // namespace

// A full path is loaded with its own folder first in the search for its
// dependencies. A bare name goes the standard search path without the
// current directory and PATH, where anyone could plant a runtime DLL; on a
// system too old for the safe flag, only the system folder is tried.
HMODULE LoadLibraryAt(const std::string& path) {
    // "C:x.dll" names a folder too: the current one of drive C.
    const bool hasFolder = path.find_first_of("\\/:") != std::string::npos;
    if (hasFolder) {
        // A folder lost on the way ("\\libmfxsw32.dll", the root of the
        // current drive) or a relative one would load whatever lies there.
        if (!zav::platform::IsAbsolutePath(path)) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        return LoadQuietly(path, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    HMODULE library = LoadQuietly(path, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
    const auto folderOf = CurrentSystem().systemFolder != nullptr ? CurrentSystem().systemFolder : GetSystemDirectoryW;
    wchar_t system[MAX_PATH];
    const UINT length = folderOf(system, MAX_PATH);
    const std::string folder = length > 0 && length < MAX_PATH ? zav::platform::Utf8Path(system, static_cast<int>(length))
                                                               : std::string();
    if (folder.empty() || folder.size() + 1 + path.size() >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return LoadLibraryAt(folder + "\\" + path);
}

bool ResolveFunctions(HMODULE library, FunctionTable* table) {
    *table = FunctionTable{};
    bool complete = true;
    ResolveOne(library, "MFXInit", &table->MFXInit);
    ResolveOne(library, "MFXInitEx", &table->MFXInitEx);
    ResolveOne(library, "MFXClose", &table->MFXClose);
#define ZAV_MFX_RESOLVE(name, required)            \
    ResolveOne(library, #name, &table->name);      \
    if ((required) && table->name == nullptr) complete = false;
    ZAV_MFX_FORWARDED_FUNCTIONS(ZAV_MFX_RESOLVE)
#undef ZAV_MFX_RESOLVE
    if (table->MFXClose == nullptr || (table->MFXInit == nullptr && table->MFXInitEx == nullptr)) complete = false;
    return complete;
}

std::string FirstMissingFunction(HMODULE library) {
    FunctionTable table;
    ResolveFunctions(library, &table);
    if (table.MFXInit == nullptr && table.MFXInitEx == nullptr) return "MFXInitEx";
    if (table.MFXClose == nullptr) return "MFXClose";
#define ZAV_MFX_MISSING(name, required) \
    if ((required) && table.name == nullptr) return #name;
    ZAV_MFX_FORWARDED_FUNCTIONS(ZAV_MFX_MISSING)
#undef ZAV_MFX_MISSING
    return "";
}

mfxStatus OpenBoundSession(const mfxInitParam& request, BoundSession** opened) {
    *opened = nullptr;
    const mfxIMPL impl = request.Implementation;
    std::vector<LoadCandidate> candidates;
    try {
        // A hardware type names an adapter index, so the search needs the
        // adapters. Where no list can be had (Direct3D missing, or failing),
        // every library is handed the request unchanged and picks its own
        // adapter, so such a machine still encodes where it can.
        AdapterList adapters;
        const bool listed = WantsHardware(impl) && CurrentSystem().listAdapters(NumberingFor(impl), &adapters);
        candidates = CandidatesFor(impl, listed ? &adapters : nullptr, FindSearchFolders());
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    }

    // The first session that opens is kept, as the newer dispatcher does.
    // The older one opens every adapter that works and prefers an integrated
    // GPU; keeping the first opens no session only to close it again, and
    // the plug-in makes its device on the adapter that session reports.
    mfxStatus status = MFX_ERR_UNSUPPORTED;
    for (const auto& candidate : candidates) {
        const CandidateTrial trial = TryCandidate(candidate, request, opened);
        switch (trial.outcome) {
        case CandidateOutcome::kOpened:
            return trial.status;
        case CandidateOutcome::kNoMemory:
            return MFX_ERR_MEMORY_ALLOC;
        case CandidateOutcome::kInitFailed:
        case CandidateOutcome::kVersionFailed:
            status = trial.status;
            break;
        case CandidateOutcome::kNotLoaded:
        case CandidateOutcome::kIncomplete:
            break;
        }
    }
    return status;
}

CandidateTrial TryCandidate(const LoadCandidate& candidate, const mfxInitParam& request, BoundSession** opened) {
    *opened = nullptr;
    CandidateTrial trial;
    HMODULE library = LoadLibraryAt(candidate.path);
    if (library == nullptr) {
        trial.loadError = GetLastError();
        return trial;
    }
    BoundSession* bound = new (std::nothrow) BoundSession;
    if (bound == nullptr) {
        FreeLibrary(library);
        trial.outcome = CandidateOutcome::kNoMemory;
        return trial;
    }
    bound->library = library;
    if (!ResolveFunctions(library, &bound->functions)) {
        // Not a library this plug-in can drive; keep looking.
        trial.outcome = CandidateOutcome::kIncomplete;
        trial.missing = FirstMissingFunction(library);
        delete bound;
        FreeLibrary(library);
        return trial;
    }
    mfxInitParam param = request;
    param.Implementation = candidate.impl;
    const mfxStatus initStatus = InitLibrarySession(bound->functions, param, &bound->session);
    if (initStatus < MFX_ERR_NONE || bound->session == nullptr) {
        trial.outcome = CandidateOutcome::kInitFailed;
        trial.status = initStatus < MFX_ERR_NONE ? initStatus : MFX_ERR_UNSUPPORTED;
        delete bound;
        FreeLibrary(library);
        return trial;
    }
    // A library whose session cannot even say its API version is broken:
    // the dispatcher drops it and tries the next.
    mfxVersion version = {};
    const mfxStatus versionStatus = bound->functions.MFXQueryVersion(bound->session, &version);
    if (versionStatus < MFX_ERR_NONE) {
        trial.outcome = CandidateOutcome::kVersionFailed;
        trial.status = versionStatus;
        Discard(bound);
        return trial;
    }
    Register(bound);
    *opened = bound;
    trial.outcome = CandidateOutcome::kOpened;
    trial.status = initStatus;
    return trial;
}

mfxStatus CloneBoundSession(BoundSession* parent, BoundSession** clone) {
    *clone = nullptr;
    const FunctionTable& functions = parent->functions;
    if (functions.MFXQueryVersion == nullptr || functions.MFXJoinSession == nullptr) return MFX_ERR_UNSUPPORTED;

    mfxInitParam param = {};
    mfxStatus status = functions.MFXQueryIMPL(parent->session, &param.Implementation);
    if (status < MFX_ERR_NONE) return status;
    status = functions.MFXQueryVersion(parent->session, &param.Version);
    if (status < MFX_ERR_NONE) return status;

    BoundSession* bound = new (std::nothrow) BoundSession;
    if (bound == nullptr) return MFX_ERR_MEMORY_ALLOC;
    // The clone holds its own reference, so either session may close first.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(parent->library),
                            &bound->library)) {
        delete bound;
        return MFX_ERR_UNKNOWN;
    }
    bound->functions = functions;
    status = InitLibrarySession(functions, param, &bound->session);
    if (status >= MFX_ERR_NONE && bound->session != nullptr) {
        status = functions.MFXJoinSession(parent->session, bound->session);
        if (status >= MFX_ERR_NONE) {
            Register(bound);
            *clone = bound;
            return status;
        }
        functions.MFXClose(bound->session);
    } else if (status >= MFX_ERR_NONE) {
        status = MFX_ERR_UNKNOWN;
    }
    FreeLibrary(bound->library);
    delete bound;
    return status;
}

mfxStatus CloseBoundSession(BoundSession* bound) {
    const mfxStatus status = bound->functions.MFXClose(bound->session);
    // Unloading the library under a session it still runs would pull its
    // code away; such a session stays, so the caller can end it properly.
    if (status < MFX_ERR_NONE) return status;
    Unregister(bound);
    FreeLibrary(bound->library);
    delete bound;
    return status;
}

BoundSession* FindBoundSession(mfxSession handle) {
    if (handle == nullptr) return nullptr;
    for (BoundSession* bound = g_pSessions; bound != nullptr; bound = bound->next) {
        if (HandleOf(bound) == handle) return bound;
    }
    return nullptr;
}

}  // namespace zav::mfx_binding
