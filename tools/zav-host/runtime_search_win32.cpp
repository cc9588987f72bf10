// Windows: the candidates come from the plug-in's own binding code, with the
// module's folder set to the plug-in's (the host is another module), and a
// bare library name expanded into the places the standard DLL search goes.
#include <windows.h>

#include <mfxvideo.h>

#include "platform/win32/mfx_binding_locations.h"
#include "platform/win32/mfx_binding_search.h"
#include "platform/win32/mfx_binding_system.h"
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
                const std::string full = WithSlash(moduleFolder) + file;
                lookup.places.push_back({full, "the plug-in's folder", IsFile(full)});
            } else if (path.find_first_of("\\/") != std::string::npos) {
                // The binding's paths are UTF-8, as this program's are.
                lookup.places.push_back({path, "registered, or named by the display driver", IsFile(path)});
            } else {
                for (const auto& folder : standard) {
                    const std::string full = folder.first + path;
                    lookup.places.push_back({full, "standard DLL search, " + folder.second, IsFile(full)});
                }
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
