// What the host needs of the operating system, behind one small seam:
// loading the plug-in module, whether progress may redraw a terminal line,
// the host's own folder, temporary files and file names. Inside the host
// every path is UTF-8, so that a folder of any name works on Windows too.
#pragma once

#include <cstdio>
#include <filesystem>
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

// True for an existing file that may not be written (on Windows its
// read-only attribute), so a settings change there would fail.
bool IsReadOnlyFile(const std::string& path);

// Creates a new empty file in the system's temporary folder and names it.
bool CreateTempFile(std::string* path, std::string* error);

// The command line as UTF-8 strings (on Windows from the wide command line,
// since the ANSI one turns characters outside the code page into '?').
std::vector<std::string> CommandLine(int argc, char** argv);

// Console output shows UTF-8 as written, for as long as the object lives.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned m_previous = 0;
};

// A UTF-8 path as the file system takes it.
std::filesystem::path FsPath(const std::string& path);
std::string Utf8Of(const std::filesystem::path& path);

std::FILE* OpenFile(const std::string& path, const char* mode);

// The path as the plug-in's ANSI boundary (Init) takes it: the same path
// in the system's code page, or its short form where a name does not fit.
// False with a message when neither names the file.
bool BoundaryPath(const std::string& path, std::string* ansi, std::string* error);

// Whether this build reads video files (--input) and writes MP4.
bool HasVideoFiles();

}  // namespace zavhost
