// Where the Media SDK implementation library is looked for, as plain data so
// the order can be checked without the system calls that find the folders.
#ifndef ZAV_PLATFORM_WIN32_MFX_BINDING_SEARCH_H
#define ZAV_PLATFORM_WIN32_MFX_BINDING_SEARCH_H

#include <mfxcommon.h>

#include <string>
#include <vector>

namespace zav::mfx_binding {

constexpr const char* kSoftwareLibrary = "libmfxsw32.dll";
constexpr const char* kHardwareLibrary = "libmfxhw32.dll";
constexpr const char* kNewHardwareLibrary = "libmfx32-gen.dll";

// One library to try and the implementation value to hand its init call.
struct LibraryChoice {
    std::string fileName;
    mfxIMPL impl;
};

// The libraries that can serve an implementation request, in the order to
// try them. Automatic requests try hardware first, then software; an
// implementation type no library serves gives an empty list.
std::vector<LibraryChoice> LibrariesFor(mfxIMPL impl);

// The folders found on the system, each group in its own search order.
struct SearchFolders {
    std::string moduleFolder;                  // folder of the module itself
    std::vector<std::string> dispatchFolders;  // registered under ...\MediaSDK\Dispatch
    std::vector<std::string> driverFolders;    // display drivers' runtime folders
};

// One load attempt: a full path, or a bare file name for the standard DLL
// search path.
struct LoadCandidate {
    std::string path;
    mfxIMPL impl;
};

// Every attempt in order: per folder (module, registered, driver) each
// library in turn, then each library by bare name. Empty folders are
// skipped and a folder met twice is tried once.
std::vector<LoadCandidate> BuildCandidates(const std::vector<LibraryChoice>& libraries,
                                           const SearchFolders& folders);

// The folder part of a file path ("C:\a\b.dll" gives "C:\a"); "" when the
// path has no folder part.
std::string FolderOfFile(const std::string& path);

// A registered location may name the library file itself or its folder.
std::string FolderOfRegisteredPath(const std::string& value);

}  // namespace zav::mfx_binding

#endif
