// The operating-system services of the native build: version, paths, loaded
// modules and sleep.
#include <dlfcn.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace zav::platform {

namespace {

// MAX_PATH: the host's ANSI paths have a 260-byte buffer, terminator included.
constexpr size_t kAnsiPathLimit = 260;

bool CopyPath(const char* path, char* buffer, size_t size) {
    if (size == 0) {
        return false;
    }
    size_t length = std::strlen(path);
    if (length >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, path, length + 1);
    return true;
}

uint32_t ParseVersionNumber(const char** text) {
    uint32_t value = 0;
    while (**text >= '0' && **text <= '9') {
        value = value * 10 + static_cast<uint32_t>(**text - '0');
        ++*text;
    }
    return value;
}

}  // namespace

// Linux is not of the NT family, so no Direct3D mode is offered or defaulted;
// the kernel's own version numbers are reported for what they are worth.
bool GetOsVersion(OsVersion* version) {
    *version = OsVersion{};
    utsname name{};
    if (uname(&name) != 0) {
        return false;
    }
    const char* text = name.release;
    version->dwMajorVersion = ParseVersionNumber(&text);
    if (*text == '.') {
        ++text;
        version->dwMinorVersion = ParseVersionNumber(&text);
    }
    return true;
}

// hModule is any address inside the module; null means the program itself,
// as on Windows.
bool GetModulePath(void* hModule, char* buffer, size_t size) {
    if (hModule == nullptr) {
        return GetProcessPath(buffer, size);
    }
    if (size > 0) {
        buffer[0] = '\0';
    }
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(hModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        return false;
    }
    // The program's own entry has no name of its own.
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        return GetProcessPath(buffer, size);
    }
    if (map->l_name[0] == '/') {
        return CopyPath(map->l_name, buffer, size);
    }
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved) == nullptr) {
        return false;
    }
    return CopyPath(resolved, buffer, size);
}

bool GetProcessPath(char* buffer, size_t size) {
    if (size == 0) {
        return false;
    }
    buffer[0] = '\0';
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[length] = '\0';
    return true;
}

// Paths are bytes here: the host's path is the path. The limit is the one the
// Windows side has, so that both builds refuse the same host paths.
bool PathFromAnsi(const char* ansiPath, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return false;
    }
    out[0] = '\0';
    if (ansiPath == nullptr || strnlen(ansiPath, kAnsiPathLimit) >= kAnsiPathLimit) {
        return false;
    }
    return CopyPath(ansiPath, out, size);
}

// No Windows module is ever loaded here.
bool IsModuleLoaded(const char* /*fileName*/) { return false; }

void SleepMilliseconds(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace zav::platform
