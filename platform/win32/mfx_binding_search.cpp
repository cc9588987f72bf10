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

namespace {

// Collects folders in order, each once.
class FolderList {
public:
    void Add(const std::string& folder) {
        if (folder.empty()) return;
        const std::string key = FolderKey(folder);
        if (std::find(m_seen.begin(), m_seen.end(), key) != m_seen.end()) return;
        m_seen.push_back(key);
        m_folders.push_back(folder);
    }
    // Each library in each folder, then each by bare name.
    void AppendCandidates(const std::vector<LibraryChoice>& libraries, std::vector<LoadCandidate>& out) const {
        for (const auto& folder : m_folders) {
            for (const auto& library : libraries) out.push_back({JoinPath(folder, library.fileName), library.impl});
        }
        for (const auto& library : libraries) out.push_back({library.fileName, library.impl});
    }

private:
    std::vector<std::string> m_folders;
    std::vector<std::string> m_seen;
};

constexpr mfxIMPL kHardwareByIndex[] = {MFX_IMPL_HARDWARE, MFX_IMPL_HARDWARE2, MFX_IMPL_HARDWARE3,
                                        MFX_IMPL_HARDWARE4};

mfxIMPL OtherBits(mfxIMPL impl) { return impl & ~static_cast<mfxIMPL>(0xff); }

// The raw adapter indices a request's hardware half names, lowest first.
std::vector<unsigned> HardwareIndices(mfxIMPL impl) {
    switch (MFX_IMPL_BASETYPE(impl)) {
    case MFX_IMPL_HARDWARE_ANY:
    case MFX_IMPL_AUTO_ANY:
        return {0, 1, 2, 3};
    case MFX_IMPL_HARDWARE:
    case MFX_IMPL_AUTO:
        return {0};
    case MFX_IMPL_HARDWARE2:
        return {1};
    case MFX_IMPL_HARDWARE3:
        return {2};
    case MFX_IMPL_HARDWARE4:
        return {3};
    default:
        return {};
    }
}

bool WantsSoftware(mfxIMPL impl) {
    const mfxIMPL base = MFX_IMPL_BASETYPE(impl);
    return base == MFX_IMPL_SOFTWARE || base == MFX_IMPL_AUTO || base == MFX_IMPL_AUTO_ANY;
}

// The places the dispatcher looks for one Intel adapter's runtime.
void AddAdapterFolders(const AdapterIds& adapter, const SearchFolders& folders, FolderList& list) {
    // Its own driver store: the first display device carrying its ids.
    for (const auto& device : folders.displayDevices) {
        unsigned deviceId = 0;
        if (!IntelDeviceIdOf(device.instanceId, &deviceId) || deviceId != adapter.deviceId) continue;
        for (const auto& folder : device.runtimeFolders) list.Add(folder);
        break;
    }
    // Registered runtimes for exactly this adapter, highest merit first;
    // the stable sort keeps the current user's ahead on equal merit.
    std::vector<const DispatchEntry*> matching;
    for (const auto& entry : folders.dispatchEntries) {
        if (entry.hasIds && entry.merit > 0 && entry.vendorId == adapter.vendorId &&
            entry.deviceId == adapter.deviceId)
            matching.push_back(&entry);
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const DispatchEntry* a, const DispatchEntry* b) { return a->merit > b->merit; });
    for (const DispatchEntry* entry : matching) list.Add(entry->folder);
    list.Add(folders.moduleFolder);
}

}  // namespace

AdapterNumbering NumberingFor(mfxIMPL impl) {
    // With no interface named, the DXGI list: the one the runtimes of
    // Windows 8 and later count by first.
    return (impl & 0x0f00) == MFX_IMPL_VIA_D3D9 ? AdapterNumbering::Direct3D9 : AdapterNumbering::Dxgi;
}

bool WantsHardware(mfxIMPL impl) { return !HardwareIndices(impl).empty(); }

std::vector<LoadCandidate> CandidatesFor(mfxIMPL impl, const AdapterList* adapters, const SearchFolders& folders) {
    if (adapters == nullptr) return BuildCandidates(LibrariesFor(impl), folders);
    std::vector<LoadCandidate> candidates;
    for (unsigned index : HardwareIndices(impl)) {
        // Every adapter counts in the numbering; only Intel ones are tried.
        if (index >= adapters->size() || (*adapters)[index].vendorId != kIntelVendorId) continue;
        const mfxIMPL concrete = kHardwareByIndex[index] | OtherBits(impl);
        FolderList list;
        AddAdapterFolders((*adapters)[index], folders, list);
        list.AppendCandidates({{kHardwareLibrary, concrete}, {kNewHardwareLibrary, concrete}}, candidates);
    }
    if (WantsSoftware(impl)) {
        for (auto& candidate : BuildCandidates({{kSoftwareLibrary, MFX_IMPL_SOFTWARE | OtherBits(impl)}}, folders))
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<LoadCandidate> BuildCandidates(const std::vector<LibraryChoice>& libraries,
                                           const SearchFolders& folders) {
    FolderList list;
    list.Add(folders.moduleFolder);
    for (const auto& entry : folders.dispatchEntries) list.Add(entry.folder);
    for (const auto& device : folders.displayDevices) {
        for (const auto& folder : device.runtimeFolders) list.Add(folder);
    }
    std::vector<LoadCandidate> candidates;
    list.AppendCandidates(libraries, candidates);
    return candidates;
}

bool IntelDeviceIdOf(const std::string& instanceId, unsigned* deviceId) {
    const std::string id = Lowered(instanceId);
    if (id.find("ven_8086") == std::string::npos) return false;
    const size_t dev = id.find("dev_");
    if (dev == std::string::npos) return false;
    unsigned value = 0;
    size_t digits = 0;
    for (size_t i = dev + 4; i < id.size() && std::isxdigit(static_cast<unsigned char>(id[i])) && digits < 8;
         ++i, ++digits) {
        const char c = id[i];
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0) return false;
    *deviceId = value;
    return true;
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
