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

// Paths compare without regard to case, the kind of separator or a
// trailing one, as the file system sees them.
std::string PathKey(const std::string& path) {
    std::string key = Lowered(path);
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

// Collects load attempts in order, each file once for each implementation.
class CandidateList {
public:
    void AddFile(const std::string& path, mfxIMPL impl) {
        if (path.empty()) return;
        const std::string key = PathKey(path);
        for (const auto& candidate : m_candidates) {
            if (candidate.impl == impl && PathKey(candidate.path) == key) return;
        }
        m_candidates.push_back({path, impl});
    }
    // Each library in the folder.
    void AddFolder(const std::string& folder, const std::vector<LibraryChoice>& libraries) {
        if (folder.empty()) return;
        for (const auto& library : libraries) AddFile(JoinPath(folder, library.fileName), library.impl);
    }
    // The registered files, as named, for each implementation the libraries
    // are handed.
    void AddEntries(const std::vector<const DispatchEntry*>& entries, const std::vector<LibraryChoice>& libraries) {
        for (const DispatchEntry* entry : entries) {
            for (size_t i = 0; i < libraries.size(); ++i) {
                bool seen = false;
                for (size_t j = 0; j < i; ++j) seen = seen || libraries[j].impl == libraries[i].impl;
                if (!seen) AddFile(entry->path, libraries[i].impl);
            }
        }
    }
    // Each library by bare name, for the standard search.
    void AddBareNames(const std::vector<LibraryChoice>& libraries) {
        for (const auto& library : libraries) m_candidates.push_back({library.fileName, library.impl});
    }
    void MoveInto(std::vector<LoadCandidate>& out) {
        for (auto& candidate : m_candidates) out.push_back(std::move(candidate));
    }

private:
    std::vector<LoadCandidate> m_candidates;
};

// The usable entries that pass the filter, highest merit first; the stable
// sort keeps the current user's ahead on equal merit, as they are read.
template <typename Filter>
std::vector<const DispatchEntry*> EntriesByMerit(const std::vector<DispatchEntry>& entries, Filter filter) {
    std::vector<const DispatchEntry*> chosen;
    for (const auto& entry : entries) {
        if (IsUsable(entry) && filter(entry)) chosen.push_back(&entry);
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const DispatchEntry* a, const DispatchEntry* b) { return a->merit > b->merit; });
    return chosen;
}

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
void AddAdapterCandidates(const AdapterIds& adapter, const SearchFolders& folders,
                          const std::vector<LibraryChoice>& libraries, CandidateList& list) {
    // Its own driver store: the first display device carrying its id whose
    // key could be read; one that could not passes on to the next.
    for (const auto& device : folders.displayDevices) {
        unsigned deviceId = 0;
        if (!IntelDeviceIdOf(device.instanceId, &deviceId) || deviceId != adapter.deviceId) continue;
        if (device.runtimeFolders.empty()) continue;
        for (const auto& folder : device.runtimeFolders) list.AddFolder(folder, libraries);
        break;
    }
    // Registered runtimes for exactly this adapter.
    list.AddEntries(EntriesByMerit(folders.dispatchEntries,
                                   [&](const DispatchEntry& entry) {
                                       return entry.vendorId == adapter.vendorId && entry.deviceId == adapter.deviceId;
                                   }),
                    libraries);
    list.AddFolder(folders.moduleFolder, libraries);
    list.AddBareNames(libraries);
}

}  // namespace

bool IsUsable(const DispatchEntry& entry) { return entry.hasIds && entry.merit > 0 && !entry.path.empty(); }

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
        CandidateList list;
        const std::vector<LibraryChoice> libraries = {{kHardwareLibrary, concrete}, {kNewHardwareLibrary, concrete}};
        AddAdapterCandidates((*adapters)[index], folders, libraries, list);
        list.MoveInto(candidates);
    }
    if (WantsSoftware(impl)) {
        for (auto& candidate : BuildCandidates({{kSoftwareLibrary, MFX_IMPL_SOFTWARE | OtherBits(impl)}}, folders))
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<LoadCandidate> BuildCandidates(const std::vector<LibraryChoice>& libraries,
                                           const SearchFolders& folders) {
    CandidateList list;
    list.AddFolder(folders.moduleFolder, libraries);
    // The ids are not compared: no adapter is named.
    list.AddEntries(EntriesByMerit(folders.dispatchEntries, [](const DispatchEntry&) { return true; }), libraries);
    for (const auto& device : folders.displayDevices) {
        for (const auto& folder : device.runtimeFolders) list.AddFolder(folder, libraries);
    }
    list.AddBareNames(libraries);
    std::vector<LoadCandidate> candidates;
    list.MoveInto(candidates);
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

}  // namespace zav::mfx_binding
