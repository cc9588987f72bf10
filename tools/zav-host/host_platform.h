// What the host needs of the operating system, behind one small seam:
// loading the plug-in module, whether progress may redraw a terminal line,
// the host's own folder and temporary files.
#pragma once

#include <string>
#include <vector>

namespace zavhost {

// A dynamic library loaded by path; unloaded when the object goes.
class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    bool Open(const std::string& path, std::string* error);
    // Null when the library has no such export.
    void* Symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

// The plug-in's file name on this system ("Zav.dll", "libzav.so").
const char* DefaultModuleName();

// The file the SDK's software implementation is loaded from on this system.
const char* SoftwareRuntimeName();

// The D3D modes a session can use here: Direct3D exists on Windows only.
std::vector<int> SessionModes();

// The folder of the running executable, with a trailing separator.
std::string OwnFolder();

bool StdoutIsTerminal();

// Creates a new empty file in the system's temporary folder and names it.
bool CreateTempFile(std::string* path, std::string* error);

}  // namespace zavhost
