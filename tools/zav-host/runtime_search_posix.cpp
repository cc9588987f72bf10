// Linux: the SDK's dispatcher opens the library by its bare name (so the
// folders of LD_LIBRARY_PATH come first), then in the system library folder.
#include <sys/stat.h>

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

}  // namespace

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
                lookup.places.push_back({file, "LD_LIBRARY_PATH", IsFile(file)});
            }
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        const std::string system = "/usr/lib/x86_64-linux-gnu/" + name;
        lookup.places.push_back({system, "the system library folder", IsFile(system)});
        if (!msdk) lookup.note = "without INTEL_MEDIA_RUNTIME=MSDK the dispatcher tries only " + name;
        lookups.push_back(lookup);
    }
    return lookups;
}

}  // namespace zavhost
