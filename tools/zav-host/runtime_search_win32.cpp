// Windows: the candidates come from the plug-in's own binding code, with the
// module's folder set to the plug-in's (the host is another module), and a
// bare library name expanded into the places the standard DLL search goes.
#include <windows.h>

#include <mfxvideo.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/win32/binding_paths.h"
#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/mfx_binding_search.h"
#include "platform/win32/mfx_binding_session.h"
#include "platform/win32/mfx_binding_system.h"
#include "plugin/status_names.h"
#include "host_platform.h"
#include "runtime_search.h"

namespace zavhost {
namespace {

namespace mb = zav::mfx_binding;

std::wstring Wide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &text[0], n, nullptr, nullptr);
    return text;
}

bool IsFile(const std::string& utf8) {
    const DWORD attributes = GetFileAttributesW(Wide(utf8, CP_UTF8).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

// The folders the plug-in's load of a bare name searches, as the server's
// process meets them: the program's folder and the system folder (never the
// current folder, the Windows folder or PATH).
std::vector<std::pair<std::string, std::string>> StandardFolders() {
    std::vector<std::pair<std::string, std::string>> folders;
    folders.emplace_back(OwnFolder(), "the program's own folder: in the server, the server's folder instead");
    wchar_t buffer[MAX_PATH + 1] = {};
    // A 32-bit program on 64-bit Windows that names System32 is sent to SysWOW64.
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const UINT n = wow64 ? GetSystemWow64DirectoryW(buffer, MAX_PATH) : GetSystemDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        folders.emplace_back(WithSlash(Utf8(buffer)), wow64 ? "the system folder for 32-bit programs (SysWOW64)"
                                                           : "the system folder");
    return folders;
}

// What a file that the loader refuses is, from its own header: the loader's
// error alone (193) says the same for a text file and a 64-bit DLL.
std::string WhyNotLoaded(const std::string& path, DWORD error) {
    std::ifstream file(FsPath(path), std::ios::binary);
    char header[4096] = {};
    file.read(header, sizeof(header));
    const std::streamsize size = file.gcount();
    const auto word = [&](std::streamsize at) {
        return static_cast<unsigned>(static_cast<unsigned char>(header[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(header[at + 1])) << 8;
    };
    if (size >= 64 && header[0] == 'M' && header[1] == 'Z') {
        const std::streamsize pe = static_cast<std::streamsize>(word(60) | word(62) << 16);
        if (pe > 0 && pe + 24 <= size && header[pe] == 'P' && header[pe + 1] == 'E' && header[pe + 2] == 0 &&
            header[pe + 3] == 0) {
            const unsigned machine = word(pe + 4);
            if (machine == IMAGE_FILE_MACHINE_AMD64)
                return "not loading: a 64-bit DLL, and the plug-in is 32-bit";
            if (machine != IMAGE_FILE_MACHINE_I386) {
                char text[96];
                std::snprintf(text, sizeof(text), "not loading: built for another processor (machine 0x%04x)", machine);
                return text;
            }
            if ((word(pe + 22) & IMAGE_FILE_DLL) == 0) return "not loading: a program, not a DLL";
            if (error == ERROR_MOD_NOT_FOUND) return "not loading: a DLL it needs is missing (error 126)";
            return "not loading: Windows error " + std::to_string(error);
        }
    }
    return "not loading: not a DLL";
}

// The file tried as the plug-in tries it: the binding's own load, function
// check and session start with the plug-in's request, closed again.
void Probe(const mb::LoadCandidate& candidate, RuntimePlace* place) {
    mfxInitParam request = {};
    request.Implementation = candidate.impl;
    request.Version.Major = 1;
    request.Version.Minor = 0;
    mb::LoadCandidate full = candidate;
    full.path = place->path;
    mb::BoundSession* session = nullptr;
    const mb::CandidateTrial trial = mb::TryCandidate(full, request, &session);
    switch (trial.outcome) {
        case mb::CandidateOutcome::kOpened:
            place->state = RuntimeState::kOpens;
            mb::CloseBoundSession(session);
            return;
        case mb::CandidateOutcome::kNotLoaded:
            place->state = RuntimeState::kBroken;
            place->detail = WhyNotLoaded(place->path, trial.loadError);
            return;
        case mb::CandidateOutcome::kIncomplete:
            place->state = RuntimeState::kBroken;
            place->detail = "loads, but lacks " + trial.missing;
            return;
        case mb::CandidateOutcome::kInitFailed:
            place->state = RuntimeState::kRefused;
            place->detail = std::string("loads, but starts no session in this mode (") +
                            ::GetStatusName(trial.status) + ")";
            return;
        case mb::CandidateOutcome::kVersionFailed:
            place->state = RuntimeState::kRefused;
            place->detail = std::string("its session cannot tell its version (") + ::GetStatusName(trial.status) +
                            ")";
            return;
        case mb::CandidateOutcome::kNoMemory:
            place->state = RuntimeState::kRefused;
            place->detail = "out of memory while trying it";
            return;
    }
}

void Add(RuntimeLookup* lookup, const mb::LoadCandidate& candidate, const std::string& path, const std::string& where) {
    RuntimePlace place{path, where, RuntimeState::kAbsent, ""};
    if (IsFile(path)) Probe(candidate, &place);
    lookup->places.push_back(place);
}

mfxIMPL ImplOf(int mode) {
    switch (mode) {
        case 1: return MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9;
        case 2: return MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
        default: return MFX_IMPL_SOFTWARE;
    }
}

// A stand-in for the module's folder: the binding's own is this program's,
// and the check asks about the folder of the Zav.dll it checks.
constexpr const char* kModuleMark = "\x01";

}  // namespace

std::vector<RuntimeLookup> LookForRuntimes(const std::string& moduleFolder, const std::vector<int>& modes) {
    mb::SearchFolders folders = mb::FindSearchFolders();
    folders.moduleFolder = kModuleMark;
    const auto standard = StandardFolders();
    std::vector<RuntimeLookup> lookups;
    for (int mode : modes) {
        RuntimeLookup lookup;
        lookup.mode = mode;
        const mfxIMPL impl = ImplOf(mode);
        mb::AdapterList adapters;
        const bool listed = mb::WantsHardware(impl) && mb::ListSystemAdapters(mb::NumberingFor(impl), &adapters);
        for (const mb::LoadCandidate& candidate : mb::CandidatesFor(impl, listed ? &adapters : nullptr, folders)) {
            const std::string& path = candidate.path;
            if (path.rfind(kModuleMark, 0) == 0) {
                std::string file = path.substr(1);
                while (!file.empty() && (file.front() == '\\' || file.front() == '/')) file.erase(0, 1);
                Add(&lookup, candidate, WithSlash(moduleFolder) + file, "the plug-in's folder");
            } else if (path.find_first_of("\\/") != std::string::npos) {
                // The binding's paths are UTF-8, as this program's are.
                Add(&lookup, candidate, path, "registered, or named by the display driver");
            } else {
                for (const auto& folder : standard)
                    Add(&lookup, candidate, folder.first + path, "standard DLL search, " + folder.second);
            }
        }
        if (mode != 0 && listed) {
            bool intel = false;
            for (const mb::AdapterIds& a : adapters) intel = intel || a.vendorId == mb::kIntelVendorId;
            if (!intel) lookup.note = "no Intel adapter is listed, so no hardware runtime is tried";
        }
        lookups.push_back(lookup);
    }
    return lookups;
}

}  // namespace zavhost

namespace zavhost {
namespace {

constexpr const char* kDispatchKey = "Software\\Intel\\MediaSDK\\Dispatch";

struct RegistryValue {
    bool present = false;
    DWORD type = 0;
    DWORD number = 0;
    std::string text;
};

// A value as the binding reads it: text through the wide function, so a
// path outside the code page shows as it is.
RegistryValue ReadValue(HKEY key, const char* name) {
    RegistryValue value;
    std::wstring wideName;
    for (const char* c = name; *c; ++c) wideName.push_back(static_cast<wchar_t>(*c));  // value names are ASCII
    wchar_t data[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH * sizeof(wchar_t);
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return value;
    value.present = true;
    if (value.type == REG_DWORD && size == sizeof(DWORD)) std::memcpy(&value.number, data, sizeof(DWORD));
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        const DWORD chars = size / sizeof(wchar_t);
        data[chars < MAX_PATH ? chars : MAX_PATH] = L'\0';
        value.text = zav::platform::Utf8Path(data, lstrlenW(data));
    }
    return value;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04lx", static_cast<unsigned long>(value));
    return text;
}

// Why an entry counts for the binding or is skipped: the rules of the SDK's
// dispatcher, as the binding applies them.
void Judge(HKEY entry, DispatchLine* line) {
    const RegistryValue path = ReadValue(entry, "Path");
    if (!path.present || path.text.empty()) {
        line->why = "no Path (a text value naming the DLL)";
        return;
    }
    std::string ids;
    for (const char* name : {"VendorID", "DeviceID", "Merit"}) {
        const RegistryValue value = ReadValue(entry, name);
        if (!value.present) {
            line->why = std::string("no ") + name + " (a DWORD)";
            return;
        }
        if (value.type != REG_DWORD) {
            line->why = std::string(name) + " is " +
                        (value.type == REG_SZ ? "text (\"" + value.text + "\")" : "of type " + std::to_string(value.type)) +
                        ", not a DWORD";
            return;
        }
        if (std::string(name) == "Merit" && value.number == 0) {
            line->why = "Merit 0: such an entry is never used";
            return;
        }
        ids += std::string(ids.empty() ? "" : ", ") + name + " " +
               (std::string(name) == "Merit" ? std::to_string(value.number) : Hex(value.number));
    }
    if (path.text.find_first_of("\\/:") != std::string::npos && !zav::platform::IsAbsolutePath(path.text)) {
        line->why = "Path " + path.text + " is not a full path: it is never loaded";
        return;
    }
    line->counts = true;
    line->why = ids + ", Path " + path.text;
}

}  // namespace

bool ReadDispatchLines(std::vector<DispatchLine>* out) {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    struct Root {
        HKEY root;
        REGSAM view;
        std::string name;
        const char* viewName;
        bool read;  // whether the plug-in reads this view
    };
    std::vector<Root> roots = {
        {HKEY_CURRENT_USER, 0, std::string("HKCU\\") + kDispatchKey, "HKCU", true},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY,
         wow64 ? "HKLM\\Software\\WOW6432Node\\Intel\\MediaSDK\\Dispatch" : std::string("HKLM\\") + kDispatchKey,
         "HKLM 32-bit view", true},
    };
    // A 32-bit program's HKLM\Software is the WOW6432Node: what a 64-bit
    // installer registers elsewhere is never read.
    if (wow64) roots.push_back({HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, std::string("HKLM\\") + kDispatchKey,
                                "HKLM 64-bit view", false});
    std::vector<DispatchLine> lines;
    for (const Root& root : roots) {
        HKEY dispatch = nullptr;
        if (RegOpenKeyExA(root.root, kDispatchKey, 0, KEY_READ | root.view, &dispatch) != ERROR_SUCCESS) continue;
        for (DWORD index = 0;; ++index) {
            char name[256];
            DWORD length = sizeof(name);
            if (RegEnumKeyExA(dispatch, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            DispatchLine line;
            line.key = root.name + "\\" + name;
            line.view = root.viewName;
            HKEY entry = nullptr;
            if (RegOpenKeyExA(dispatch, name, 0, KEY_READ | root.view, &entry) != ERROR_SUCCESS) {
                line.why = "the key cannot be opened";
            } else {
                Judge(entry, &line);
                RegCloseKey(entry);
            }
            if (!root.read) {
                line.why = "the 64-bit view, which the 32-bit plug-in does not read (" + line.why + ")";
                line.counts = false;
            } else if (line.counts) {
                line.why += ": tried in software mode, and in hardware modes for an adapter with these ids";
            }
            lines.push_back(line);
        }
        RegCloseKey(dispatch);
    }
    *out = lines;
    return true;
}

}  // namespace zavhost
