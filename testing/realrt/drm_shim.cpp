// Preloaded beside libdrm: makes one plain file descriptor pass for an i915
// render node, so that libva's DRM display and Intel's runtime accept the
// in-memory driver. The descriptor is a memfd named kNodeName (the forwarder
// makes it); every other descriptor goes to the real libdrm and kernel.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xf86drm.h>
#include <i915_drm.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kNodeName[] = "/memfd:zav-i915-render-node";
// Coffee Lake GT2, a device of Intel's runtime's own table.
constexpr int kDeviceId = 0x3E92;

bool IsOurNode(int fd) {
    char link[64];
    char target[128];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return std::strncmp(target, kNodeName, sizeof kNodeName - 1) == 0;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

char kDriverName[] = "i915";
char kDate[] = "20201103";
char kDesc[] = "Intel Graphics";

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int drmGetNodeTypeFromFd(int fd) {
    if (IsOurNode(fd)) return DRM_NODE_RENDER;
    static auto next = Next<int (*)(int)>("drmGetNodeTypeFromFd");
    return next ? next(fd) : -1;
}

__attribute__((visibility("default"))) drmVersionPtr drmGetVersion(int fd) {
    if (IsOurNode(fd)) {
        auto* v = static_cast<drmVersionPtr>(std::calloc(1, sizeof(drmVersion)));
        if (!v) return nullptr;
        v->version_major = 1;
        v->version_minor = 6;
        v->name_len = static_cast<int>(std::strlen(kDriverName));
        v->name = kDriverName;
        v->date_len = static_cast<int>(std::strlen(kDate));
        v->date = kDate;
        v->desc_len = static_cast<int>(std::strlen(kDesc));
        v->desc = kDesc;
        return v;
    }
    static auto next = Next<drmVersionPtr (*)(int)>("drmGetVersion");
    return next ? next(fd) : nullptr;
}

__attribute__((visibility("default"))) void drmFreeVersion(drmVersionPtr v) {
    if (v && v->name == kDriverName) {
        std::free(v);
        return;
    }
    static auto next = Next<void (*)(drmVersionPtr)>("drmFreeVersion");
    if (next) next(v);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (IsOurNode(fd)) {
        if (request == DRM_IOCTL_I915_GETPARAM) {
            auto* gp = static_cast<drm_i915_getparam_t*>(arg);
            if (gp->param == I915_PARAM_CHIPSET_ID) {
                *gp->value = kDeviceId;
                return 0;
            }
        }
        errno = EINVAL;  // what i915 answers to a parameter it does not know
        return -1;
    }
    static auto next = Next<int (*)(int, unsigned long, ...)>("ioctl");
    return next(fd, request, arg);
}

}  // extern "C"
