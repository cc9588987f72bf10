// Linux: the SDK's dispatcher opens the library by its bare name (so the
// folders of LD_LIBRARY_PATH come first), then in the system library folder.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mfxvideo.h>

#include <cstdlib>
#include <cstring>

#include "host_platform.h"
#include "runtime_search.h"

namespace zavhost {
namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file opened as the dispatcher opens it, and a software session
// started and closed with the plug-in's request, as the dispatcher hands it.
RuntimePlace Place(const std::string& path, const std::string& where) {
    RuntimePlace place{path, where, RuntimeState::kAbsent, ""};
    if (!IsFile(path)) return place;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        place.state = RuntimeState::kBroken;
        place.detail = std::string("not loading: ") + (error ? error : "unknown error");
        return place;
    }
    using InitEx = mfxStatus (*)(mfxInitParam, mfxSession*);
    using Close = mfxStatus (*)(mfxSession);
    const auto init = reinterpret_cast<InitEx>(dlsym(library, "MFXInitEx"));
    const auto close = reinterpret_cast<Close>(dlsym(library, "MFXClose"));
    if (init == nullptr || close == nullptr) {
        place.state = RuntimeState::kBroken;
        place.detail = std::string("loads, but lacks ") + (init == nullptr ? "MFXInitEx" : "MFXClose");
    } else {
        mfxInitParam request = {};
        request.Implementation = MFX_IMPL_SOFTWARE;
        request.Version.Major = 1;
        mfxSession session = nullptr;
        const mfxStatus status = init(request, &session);
        if (status >= MFX_ERR_NONE && session != nullptr) {
            place.state = RuntimeState::kOpens;
            close(session);
        } else {
            place.state = RuntimeState::kRefused;
            place.detail = "loads, but starts no session (status " + std::to_string(status) + ")";
        }
    }
    dlclose(library);
    return place;
}

}  // namespace

bool ReadDispatchLines(std::vector<DispatchLine>* lines) {
    lines->clear();
    return false;
}

std::vector<RuntimeLookup> LookForRuntimes(const std::string&, const std::vector<int>& modes) {
    // Without INTEL_MEDIA_RUNTIME=MSDK this dispatcher tries only the newer runtime.
    const char* runtime = std::getenv("INTEL_MEDIA_RUNTIME");
    const bool msdk = runtime && std::strcmp(runtime, "MSDK") == 0;
    const std::string name = msdk ? SoftwareRuntimeName() : "libmfx-gen.so.1.2";
    std::vector<RuntimeLookup> lookups;
    for (int mode : modes) {
        RuntimeLookup lookup;
        lookup.mode = mode;
        const char* path = std::getenv("LD_LIBRARY_PATH");
        std::string folders = path ? path : "";
        std::size_t at = 0;
        while (at <= folders.size() && !folders.empty()) {
            const std::size_t colon = folders.find(':', at);
            const std::string folder = folders.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
            if (!folder.empty()) {
                const std::string file = folder + "/" + name;
                lookup.places.push_back(Place(file, "LD_LIBRARY_PATH"));
            }
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        const std::string system = "/usr/lib/x86_64-linux-gnu/" + name;
        lookup.places.push_back(Place(system, "the system library folder"));
        if (!msdk) lookup.note = "without INTEL_MEDIA_RUNTIME=MSDK the dispatcher tries only " + name;
        lookups.push_back(lookup);
    }
    return lookups;
}

}  // namespace zavhost
