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

// The only vendor whose adapters the hardware runtimes drive.
constexpr unsigned kIntelVendorId = 0x8086;

// One library to try and the implementation value to hand its init call.
struct LibraryChoice {
    std::string fileName;
    mfxIMPL impl;
};

// The libraries that can serve an implementation request, in the order to
// try them, each with the request as it stands. Automatic requests try
// hardware first, then software; an implementation type no library serves
// gives an empty list. The search without an adapter list.
std::vector<LibraryChoice> LibrariesFor(mfxIMPL impl);

// How adapters are counted: the hardware types name an index in one of two
// lists, which can differ for the same GPU.
enum class AdapterNumbering { Dxgi, Direct3D9 };

// The list whose indices a request's hardware types name.
AdapterNumbering NumberingFor(mfxIMPL impl);

// True when the request has a hardware half, so an adapter list is needed.
bool WantsHardware(mfxIMPL impl);

struct AdapterIds {
    unsigned vendorId;
    unsigned deviceId;
};
// Every adapter of one numbering, in index order.
using AdapterList = std::vector<AdapterIds>;

// A subkey of Software\Intel\MediaSDK\Dispatch.
struct DispatchEntry {
    std::string path;     // its "Path": the library file, loaded as named
    bool hasIds = false;  // "VendorID", "DeviceID" and "Merit" all present
    unsigned vendorId = 0;
    unsigned deviceId = 0;
    unsigned merit = 0;
};

// An entry counts only with all three numbers and a merit above 0, for
// software requests too (where the ids are not compared).
bool IsUsable(const DispatchEntry& entry);

// A present display device and the runtime folders its driver names.
struct DisplayDevice {
    std::string instanceId;                   // PCI\VEN_8086&DEV_5912&...
    std::vector<std::string> runtimeFolders;  // newer runtime first; none when its key could not be read
};

// What was found on the system, each group in its own search order.
struct SearchFolders {
    std::string moduleFolder;                     // folder of the module itself
    std::vector<DispatchEntry> dispatchEntries;   // current user first, then the machine
    std::vector<DisplayDevice> displayDevices;
};

// One load attempt: a full path, or a bare file name for the standard DLL
// search path.
struct LoadCandidate {
    std::string path;
    mfxIMPL impl;
};

// Every attempt for a request, in order.
// With an adapter list, each hardware type of the request (HARDWARE_ANY and
// AUTO_ANY give HARDWARE to HARDWARE4, raw indices 0 to 3) is tried on its
// index alone and only on an Intel adapter: that adapter's driver-store
// folder (from the first display device with its id whose key could be
// read), the usable Dispatch entries with its ids (highest Merit first),
// the module's folder, then the standard search. Software comes last, in
// the order of BuildCandidates.
// Without one (null), every library gets the request unchanged in the order
// of BuildCandidates, as when no adapter can be told apart.
std::vector<LoadCandidate> CandidatesFor(mfxIMPL impl, const AdapterList* adapters, const SearchFolders& folders);

// Every attempt in order: each library in the module's folder, the file of
// each usable Dispatch entry (highest Merit first, the current user's first
// on equal merit) once for each implementation the libraries are handed,
// each library in every display driver's folders, then each library by
// bare name. Empty folders are skipped, and a file met twice for the same
// implementation is tried once.
std::vector<LoadCandidate> BuildCandidates(const std::vector<LibraryChoice>& libraries,
                                           const SearchFolders& folders);

// The device id of an Intel display device's instance id ("PCI\VEN_8086&
// DEV_5912&..." gives 0x5912); false for another vendor or no id.
bool IntelDeviceIdOf(const std::string& instanceId, unsigned* deviceId);

// The folder part of a file path ("C:\a\b.dll" gives "C:\a"); "" when the
// path has no folder part.
std::string FolderOfFile(const std::string& path);

}  // namespace zav::mfx_binding

#endif
