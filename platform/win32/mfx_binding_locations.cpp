/*
 * Collects from the running system the places where a Media SDK runtime may lie, and returns them
 * as plain data for the search code to put in order. FindSearchFolders joins three groups: the
 * folder of the module this code is linked into, the registered Dispatch entries, and the display
 * devices with their drivers' folders. A missing or unreadable item becomes an empty string, a
 * skipped entry or a shorter list, never an error for the caller. Small owning structs close
 * registry keys and release the library on every return path.
 */
#include "platform/win32/mfx_binding_locations.h"

#include <windows.h>
#include <cfgmgr32.h>

#include <memory>
#include <utility>

#include "platform/win32/binding_paths.h"
#include "platform/win32/mfx_binding_system.h"
#include "platform/win32/system_library.h"

namespace zav::mfx_binding {

namespace {

constexpr const char* kDispatchKey = "Software\\Intel\\MediaSDK\\Dispatch";
constexpr const char* kDisplayClassGuid = "{4d36e968-e325-11ce-bfc1-08002be10318}";

// Owns one open key. The open calls write straight into handle, and the destructor closes it on
// each early return or continue. Copying is deleted because two owners would close the same key
// twice.
struct RegistryKey {
    HKEY handle = nullptr;
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (handle != nullptr) RegCloseKey(handle);
    }
};

// A string value in UTF-8, "" when it is missing, not a string or too long.
std::string ReadStringValue(HKEY key, const char* name) {
    std::wstring wideName;
    for (const char* c = name; *c; ++c) wideName.push_back(static_cast<wchar_t>(*c));  // value names are ASCII
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    // The size is in bytes, both going in and coming back.
    DWORD size = MAX_PATH * sizeof(wchar_t);  // one character kept back so the text always ends
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
    // The registry does not promise that a stored string ends with a zero, so one is written after
    // the data. "C:\a" stored with its end comes back as 10 bytes, 5 characters, and buffer[5] is
    // set; lstrlenW still finds the earlier end and gives 4. A full read of MAX_PATH characters
    // sets the spare last element.
    const DWORD chars = size / sizeof(wchar_t);
    buffer[chars < MAX_PATH ? chars : MAX_PATH] = L'\0';
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH] = {};
        // The returned length counts the terminating zero, so exactly MAX_PATH still fits; a
        // larger number is the size that would have been needed.
        const DWORD length = ExpandEnvironmentStringsW(buffer, expanded, MAX_PATH);
        if (length == 0 || length > MAX_PATH) return "";
        return zav::platform::Utf8Path(expanded, lstrlenW(expanded));
    }
    return zav::platform::Utf8Path(buffer, lstrlenW(buffer));
}

// A REG_DWORD value; false when it is missing or of another type.
bool ReadDwordValue(HKEY key, const char* name, unsigned* value) {
    DWORD data = 0;
    DWORD type = 0;
    DWORD size = sizeof(data);
    // On failure *value is left untouched, so the caller's default stands.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data))
        return false;
    *value = data;
    return true;
}

void AddDispatchEntries(HKEY root, std::vector<DispatchEntry>& entries) {
    RegistryKey dispatch;
    if (RegOpenKeyExA(root, kDispatchKey, 0, KEY_READ, &dispatch.handle) != ERROR_SUCCESS) return;
    for (auto& entry : ReadDispatchEntries(dispatch.handle)) entries.push_back(std::move(entry));
}

// Keeps the library loaded for as long as the object lives; function pointers resolved from it
// must not be used after that.
struct LibraryHandle {
    HMODULE handle = nullptr;
    explicit LibraryHandle(const wchar_t* name) : handle(zav::platform::LoadSystemLibrary(name)) {}
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
    ~LibraryHandle() {
        if (handle != nullptr) FreeLibrary(handle);
    }
};

template <typename Function>
Function Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Gives "" on any failure, which the search takes as no folder to look in.
std::string FindModuleFolder() {
    HMODULE self = nullptr;
    // Any function of the binding names the module it is linked into.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&FindModuleFolder), &self))
        return "";
    // The wide name, as the ANSI one turns a folder outside the code page
    // into question marks.
    wchar_t path[MAX_PATH];
    // A path that does not fit is cut off and reported as length MAX_PATH, so that value counts as
    // failure along with 0.
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    return FolderOfFile(zav::platform::Utf8Path(path, static_cast<int>(length)));
}

std::vector<DispatchEntry> ReadDispatchEntries(HKEY dispatchKey) {
    std::vector<DispatchEntry> entries;
    for (DWORD index = 0;; ++index) {
        char name[256];  // the longest key name the registry allows, and its end
        DWORD nameLength = sizeof(name);
        // Any failure ends the list: one that repeats for every index (the
        // key deleted while open, say) would otherwise never end.
        if (RegEnumKeyExA(dispatchKey, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        RegistryKey subkey;
        // One subkey that cannot be opened, or has no usable path, is skipped without ending the
        // list.
        if (RegOpenKeyExA(dispatchKey, name, 0, KEY_READ, &subkey.handle) != ERROR_SUCCESS) continue;
        DispatchEntry entry;
        entry.path = ReadStringValue(subkey.handle, "Path");
        if (entry.path.empty()) continue;
        // The chain stops at the first missing number, leaving the later ones at 0 and hasIds
        // false. The entry is still added, and IsUsable rejects it later.
        entry.hasIds = ReadDwordValue(subkey.handle, "VendorID", &entry.vendorId) &&
                       ReadDwordValue(subkey.handle, "DeviceID", &entry.deviceId) &&
                       ReadDwordValue(subkey.handle, "Merit", &entry.merit);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The order of the two calls is a rule: the search sorts by merit with a stable sort, so on equal
// merit the current user's entries stay first.
std::vector<DispatchEntry> FindDispatchEntries() {
    std::vector<DispatchEntry> entries;
    AddDispatchEntries(HKEY_CURRENT_USER, entries);
    AddDispatchEntries(HKEY_LOCAL_MACHINE, entries);
    return entries;
}

std::vector<DisplayDevice> FindDisplayDevices() {
    std::vector<DisplayDevice> devices;
    // Declared before the function pointers are resolved and released only on return, so they stay
    // valid throughout.
    LibraryHandle cfgmgr(L"cfgmgr32.dll");
    if (cfgmgr.handle == nullptr) return devices;
    auto listSize = Resolve<decltype(&::CM_Get_Device_ID_List_SizeA)>(cfgmgr.handle, "CM_Get_Device_ID_List_SizeA");
    auto list = Resolve<decltype(&::CM_Get_Device_ID_ListA)>(cfgmgr.handle, "CM_Get_Device_ID_ListA");
    auto locate = Resolve<decltype(&::CM_Locate_DevNodeA)>(cfgmgr.handle, "CM_Locate_DevNodeA");
    auto openKey = Resolve<decltype(&::CM_Open_DevNode_Key)>(cfgmgr.handle, "CM_Open_DevNode_Key");
    if (listSize == nullptr || list == nullptr || locate == nullptr || openKey == nullptr) return devices;

    const ULONG filter = CM_GETIDLIST_FILTER_CLASS | CM_GETIDLIST_FILTER_PRESENT;
    ULONG size = 0;
    if (listSize(&size, kDisplayClassGuid, filter) != CR_SUCCESS || size == 0) return devices;
    // The buffer is zeroed and two characters longer than the size passed to the list call, so
    // scanning an id always meets a zero. A failed allocation gives null and an empty result, not
    // an exception.
    std::unique_ptr<char[]> ids(new (std::nothrow) char[size + 2]());
    if (!ids) return devices;
    if (list(kDisplayClassGuid, ids.get(), size, filter) != CR_SUCCESS) return devices;

    // A list of zero-terminated ids that ends with an empty one.
    for (char* id = ids.get(); id < ids.get() + size && *id != '\0'; id += lstrlenA(id) + 1) {
        // The device is added even when its key cannot be opened; its folder list then stays
        // empty. The key closes at the end of each round.
        DisplayDevice device{id, {}};
        DEVINST node = 0;
        RegistryKey software;
        if (locate(&node, id, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS &&
            openKey(node, KEY_READ, 0, RegDisposition_OpenExisting, &software.handle, CM_REGISTRY_SOFTWARE) ==
                CR_SUCCESS)
            device.runtimeFolders = ReadDriverStoreFolders(software.handle);
        devices.push_back(std::move(device));
    }
    return devices;
}

// The order of the names decides which runtime folder is tried first; a missing value is left out.
std::vector<std::string> ReadDriverStoreFolders(HKEY softwareKey) {
    std::vector<std::string> folders;
    for (const char* value : {"DriverStorePathForVPL", "DriverStorePathForMediaSDK"}) {
        std::string folder = ReadStringValue(softwareKey, value);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

// The devices come through CurrentSystem() and not from a direct call to FindDisplayDevices, so
// this group depends on the system object in force.
SearchFolders FindSearchFolders() {
    return SearchFolders{FindModuleFolder(), FindDispatchEntries(), CurrentSystem().listDisplayDevices()};
}

}  // namespace zav::mfx_binding
