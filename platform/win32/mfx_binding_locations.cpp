#include "platform/win32/mfx_binding_locations.h"

#include <windows.h>
#include <cfgmgr32.h>

#include <memory>
#include <utility>

namespace zav::mfx_binding {

namespace {

constexpr const char* kDispatchKey = "Software\\Intel\\MediaSDK\\Dispatch";
constexpr const char* kDisplayClassGuid = "{4d36e968-e325-11ce-bfc1-08002be10318}";

struct RegistryKey {
    HKEY handle = nullptr;
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (handle != nullptr) RegCloseKey(handle);
    }
};

// A string value, "" when it is missing, not a string or too long.
std::string ReadStringValue(HKEY key, const char* name) {
    char buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = MAX_PATH;  // one byte kept back so the text always ends
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
    buffer[size < MAX_PATH ? size : MAX_PATH] = '\0';
    if (type == REG_EXPAND_SZ) {
        char expanded[MAX_PATH] = {};
        const DWORD length = ExpandEnvironmentStringsA(buffer, expanded, MAX_PATH);
        if (length == 0 || length > MAX_PATH) return "";
        return expanded;
    }
    return buffer;
}

void AddDispatchFolders(HKEY root, std::vector<std::string>& folders) {
    RegistryKey dispatch;
    if (RegOpenKeyExA(root, kDispatchKey, 0, KEY_READ, &dispatch.handle) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof(name);
        const LONG result = RegEnumKeyExA(dispatch.handle, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;
        RegistryKey entry;
        if (RegOpenKeyExA(dispatch.handle, name, 0, KEY_READ, &entry.handle) != ERROR_SUCCESS) continue;
        const std::string folder = FolderOfRegisteredPath(ReadStringValue(entry.handle, "Path"));
        if (!folder.empty()) folders.push_back(folder);
    }
}

struct LibraryHandle {
    HMODULE handle = nullptr;
    explicit LibraryHandle(const char* name) : handle(LoadLibraryA(name)) {}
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

std::string FindModuleFolder() {
    HMODULE self = nullptr;
    // Any function of the binding names the module it is linked into.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&FindModuleFolder), &self))
        return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    return FolderOfFile(path);
}

std::vector<std::string> FindDispatchFolders() {
    std::vector<std::string> folders;
    AddDispatchFolders(HKEY_CURRENT_USER, folders);
    AddDispatchFolders(HKEY_LOCAL_MACHINE, folders);
    return folders;
}

std::vector<std::string> FindDriverFolders() {
    std::vector<std::string> folders;
    LibraryHandle cfgmgr("cfgmgr32.dll");
    if (cfgmgr.handle == nullptr) return folders;
    auto listSize = Resolve<decltype(&::CM_Get_Device_ID_List_SizeA)>(cfgmgr.handle, "CM_Get_Device_ID_List_SizeA");
    auto list = Resolve<decltype(&::CM_Get_Device_ID_ListA)>(cfgmgr.handle, "CM_Get_Device_ID_ListA");
    auto locate = Resolve<decltype(&::CM_Locate_DevNodeA)>(cfgmgr.handle, "CM_Locate_DevNodeA");
    auto openKey = Resolve<decltype(&::CM_Open_DevNode_Key)>(cfgmgr.handle, "CM_Open_DevNode_Key");
    if (listSize == nullptr || list == nullptr || locate == nullptr || openKey == nullptr) return folders;

    const ULONG filter = CM_GETIDLIST_FILTER_CLASS | CM_GETIDLIST_FILTER_PRESENT;
    ULONG size = 0;
    if (listSize(&size, kDisplayClassGuid, filter) != CR_SUCCESS || size == 0) return folders;
    std::unique_ptr<char[]> ids(new (std::nothrow) char[size + 2]());
    if (!ids) return folders;
    if (list(kDisplayClassGuid, ids.get(), size, filter) != CR_SUCCESS) return folders;

    // A list of zero-terminated ids that ends with an empty one.
    for (char* id = ids.get(); id < ids.get() + size && *id != '\0'; id += lstrlenA(id) + 1) {
        DEVINST node = 0;
        if (locate(&node, id, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) continue;
        RegistryKey software;
        if (openKey(node, KEY_READ, 0, RegDisposition_OpenExisting, &software.handle, CM_REGISTRY_SOFTWARE) !=
            CR_SUCCESS)
            continue;
        for (auto& folder : ReadDriverStoreFolders(software.handle)) folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<std::string> ReadDriverStoreFolders(HKEY softwareKey) {
    std::vector<std::string> folders;
    for (const char* value : {"DriverStorePathForVPL", "DriverStorePathForMediaSDK"}) {
        std::string folder = ReadStringValue(softwareKey, value);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

SearchFolders FindSearchFolders() {
    return SearchFolders{FindModuleFolder(), FindDispatchFolders(), FindDriverFolders()};
}

}  // namespace zav::mfx_binding
