// Stands where the dispatcher looks for the software runtime
// (libmfxsw64.so.1) and opens a hardware session of Intel's runtime
// instead, handing it a VA display of the in-memory driver. The session
// handle it returns is the runtime's own, so every other call goes through
// unchanged: a jump keeps each signature exactly as the runtime's.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <va/va.h>
#include <va/va_drm.h>

#include <mfxvideo.h>

#include <map>
#include <mutex>

#include "forwarded_functions.h"

extern "C" {
__attribute__((visibility("hidden"))) void* zav_forwarded[ZAV_FORWARDED_COUNT];
}

#define ZAV_JUMP(index, name)                                                       \
    asm(".text\n.globl " #name "\n.type " #name ",@function\n" #name ":\n"          \
        "\tjmp *(zav_forwarded+8*" #index ")(%rip)\n.size " #name ",.-" #name "\n");
ZAV_FORWARDED_FUNCTIONS(ZAV_JUMP)

namespace {

constexpr char kRuntime[] = "libmfxhw64.so.1";
constexpr char kNodeName[] = "zav-i915-render-node";  // the libdrm shim knows it by this name

using InitExFn = mfxStatus (*)(mfxInitParam, mfxSession*);
using CloseFn = mfxStatus (*)(mfxSession);
using SetHandleFn = mfxStatus (*)(mfxSession, mfxHandleType, mfxHDL);

struct Runtime {
    InitExFn initEx = nullptr;
    CloseFn close = nullptr;
    SetHandleFn setHandle = nullptr;
};

struct Device {
    int fd = -1;
    VADisplay display = nullptr;
};

std::mutex g_lock;
std::map<mfxSession, Device> g_devices;

// Loaded once and never unloaded: its worker threads may outlive a session.
const Runtime* LoadRuntime() {
    static Runtime runtime;
    static bool loaded = [] {
        void* lib = dlopen(kRuntime, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        runtime.initEx = reinterpret_cast<InitExFn>(dlsym(lib, "MFXInitEx"));
        runtime.close = reinterpret_cast<CloseFn>(dlsym(lib, "MFXClose"));
        runtime.setHandle = reinterpret_cast<SetHandleFn>(dlsym(lib, "MFXVideoCORE_SetHandle"));
        bool all = runtime.initEx && runtime.close && runtime.setHandle;
#define ZAV_RESOLVE(index, name)                                   \
    zav_forwarded[index] = dlsym(lib, #name);                      \
    all = all && zav_forwarded[index] != nullptr;
        ZAV_FORWARDED_FUNCTIONS(ZAV_RESOLVE)
#undef ZAV_RESOLVE
        return all;
    }();
    return loaded ? &runtime : nullptr;
}

Device OpenDevice() {
    Device device;
    device.fd = memfd_create(kNodeName, MFD_CLOEXEC);
    if (device.fd < 0) return device;
    device.display = vaGetDisplayDRM(device.fd);
    int major = 0, minor = 0;
    if (!device.display || vaInitialize(device.display, &major, &minor) != VA_STATUS_SUCCESS) {
        if (device.display) vaTerminate(device.display);
        close(device.fd);
        return Device{};
    }
    return device;
}

void CloseDevice(const Device& device) {
    if (device.display) vaTerminate(device.display);
    if (device.fd >= 0) close(device.fd);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) mfxStatus MFXInitEx(mfxInitParam par, mfxSession* session) {
    if (!session) return MFX_ERR_NULL_PTR;
    const Runtime* runtime = LoadRuntime();
    if (!runtime) return MFX_ERR_UNSUPPORTED;
    Device device = OpenDevice();
    if (!device.display) return MFX_ERR_UNSUPPORTED;
    par.Implementation = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_VAAPI;
    mfxStatus sts = runtime->initEx(par, session);
    if (sts >= MFX_ERR_NONE) {
        const mfxStatus handle = runtime->setHandle(*session, MFX_HANDLE_VA_DISPLAY, device.display);
        if (handle < MFX_ERR_NONE) {
            runtime->close(*session);
            sts = handle;
        }
    }
    if (sts < MFX_ERR_NONE) {
        CloseDevice(device);
        return sts;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_devices[*session] = device;
    return sts;
}

__attribute__((visibility("default"))) mfxStatus MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
    mfxInitParam par{};
    par.Implementation = impl;
    if (ver) par.Version = *ver;
    return MFXInitEx(par, session);
}

__attribute__((visibility("default"))) mfxStatus MFXClose(mfxSession session) {
    const Runtime* runtime = LoadRuntime();
    if (!runtime) return MFX_ERR_INVALID_HANDLE;
    const mfxStatus sts = runtime->close(session);
    if (sts < MFX_ERR_NONE) return sts;  // the session lives on, and its device
    Device device;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_devices.find(session);
        if (it != g_devices.end()) {
            device = it->second;
            g_devices.erase(it);
        }
    }
    CloseDevice(device);
    return sts;
}

}  // extern "C"
