#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host_platform.h"

namespace zavhost {

ModuleLibrary::~ModuleLibrary() {
    if (m_handle) dlclose(m_handle);
}

bool ModuleLibrary::Open(const std::string& path, std::string* error) {
    // RTLD_NOW binds the module's functions at load, so an unresolved one fails here with a
    // message and not later, in the middle of a call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) return true;
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
}

void* ModuleLibrary::Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

const char* DefaultModuleName() { return "libzav.so"; }

const char* SoftwareRuntimeName() { return "libmfxsw64.so.1"; }

std::vector<int> SessionModes() { return {0}; }

std::string OwnFolder() {
    char path[4096] = {};
    // readlink adds no terminator, so n alone gives the length. The last slash stays in the result
    // because main appends the module name directly: /opt/zav/zav-host gives /opt/zav/.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "./";
    std::string own(path, static_cast<std::size_t>(n));
    return own.substr(0, own.find_last_of('/') + 1);
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool IsReadOnlyFile(const std::string& path) { return access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0; }

bool CreateTempFile(std::string* path, std::string* error) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zav-check-XXXXXX.cfg";
    // The 4 is the length of ".cfg", which has to follow the six X; mkstemps writes the chosen
    // name back into pattern.
    const int fd = mkstemps(&pattern[0], 4);
    if (fd < 0) {
        *error = "cannot create a temporary file " + pattern + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    *path = pattern;
    return true;
}

std::vector<std::string> CommandLine(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Linux terminals take UTF-8 as it is.
Utf8Console::Utf8Console() {}
Utf8Console::~Utf8Console() {}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }

std::string Utf8Of(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool BoundaryPath(const std::string& path, std::string* ansi, std::string*) {
    *ansi = path;
    return true;
}

bool HasVideoFiles() { return true; }

}  // namespace zavhost
