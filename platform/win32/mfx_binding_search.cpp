#include "platform/win32/mfx_binding_search.h"

#include <algorithm>
#include <cctype>

namespace zav::mfx_binding {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Folder names compare without regard to case or a trailing separator, as
// the file system sees them.
std::string FolderKey(const std::string& folder) {
    std::string key = Lowered(folder);
    std::replace(key.begin(), key.end(), '/', '\\');
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    return key;
}

std::string JoinPath(const std::string& folder, const std::string& fileName) {
    if (IsSeparator(folder.back())) return folder + fileName;
    return folder + "\\" + fileName;
}

}  // namespace

std::vector<LibraryChoice> LibrariesFor(mfxIMPL impl) {
    const mfxIMPL via = impl & ~static_cast<mfxIMPL>(0xff);
    const mfxIMPL base = MFX_IMPL_BASETYPE(impl);
    std::vector<LibraryChoice> hardware = {{kHardwareLibrary, impl}, {kNewHardwareLibrary, impl}};
    switch (base) {
    case MFX_IMPL_SOFTWARE:
        return {{kSoftwareLibrary, impl}};
    case MFX_IMPL_HARDWARE:
    case MFX_IMPL_HARDWARE_ANY:
    case MFX_IMPL_HARDWARE2:
    case MFX_IMPL_HARDWARE3:
    case MFX_IMPL_HARDWARE4:
        return hardware;
    case MFX_IMPL_AUTO:
    case MFX_IMPL_AUTO_ANY: {
        // A library is handed a concrete type, never "auto".
        const mfxIMPL hw = (base == MFX_IMPL_AUTO ? MFX_IMPL_HARDWARE : MFX_IMPL_HARDWARE_ANY) | via;
        return {{kHardwareLibrary, hw}, {kNewHardwareLibrary, hw}, {kSoftwareLibrary, MFX_IMPL_SOFTWARE | via}};
    }
    default:
        return {};
    }
}

std::vector<LoadCandidate> BuildCandidates(const std::vector<LibraryChoice>& libraries,
                                           const SearchFolders& folders) {
    std::vector<std::string> ordered;
    std::vector<std::string> seen;
    auto addFolder = [&](const std::string& folder) {
        if (folder.empty()) return;
        const std::string key = FolderKey(folder);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(key);
        ordered.push_back(folder);
    };
    addFolder(folders.moduleFolder);
    for (const auto& folder : folders.dispatchFolders) addFolder(folder);
    for (const auto& folder : folders.driverFolders) addFolder(folder);

    std::vector<LoadCandidate> candidates;
    for (const auto& folder : ordered) {
        for (const auto& library : libraries) candidates.push_back({JoinPath(folder, library.fileName), library.impl});
    }
    for (const auto& library : libraries) candidates.push_back({library.fileName, library.impl});
    return candidates;
}

std::string FolderOfFile(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return "";
    // Keep the separator of a drive root: "C:\x.dll" lies in "C:\".
    if (last == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, last);
}

std::string FolderOfRegisteredPath(const std::string& value) {
    const std::string lowered = Lowered(value);
    const std::string suffix = ".dll";
    if (lowered.size() > suffix.size() && lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0)
        return FolderOfFile(value);
    return value;
}

}  // namespace zav::mfx_binding
