#include "dialog_child.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dialog_driver.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "ui/configuration_dialog.h"
#include "zav/zav.h"

namespace {

constexpr DWORD kChildTimeoutMs = 60000;

std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    return path;
}

std::string Folder(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/"));
}

std::string Stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

const char* HostName(DialogHost host) {
    switch (host) {
        case DialogHost::kCore: return "core";
        case DialogHost::kExport: return "export";
        case DialogHost::kExportOtherIndex: return "export-other-index";
    }
    return "";
}

// Wine keeps the version per executable name, read when a process starts.
bool SetWineVersion(const std::string& exeName, const std::string& version) {
    const std::string key = "Software\\Wine\\AppDefaults\\" + exeName;
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const LONG status = RegSetValueExA(hKey, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                       static_cast<DWORD>(version.size() + 1));
    RegCloseKey(hKey);
    return status == ERROR_SUCCESS;
}

#ifdef ZAV_DLL_PATH
// The build names the module by its Unix path; Wine maps / to drive Z:.
std::string ModulePathForWine() {
    std::string path = "Z:" ZAV_DLL_PATH;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string ShowThroughExport(const std::string& settingsPath, int32_t index) {
    HMODULE hZav = LoadLibraryA(ModulePathForWine().c_str());
    if (hZav == nullptr) return "load failed";
    using InitFn = HRESULT(__cdecl*)(const char*);
    using UninitFn = HRESULT(__cdecl*)();
    using ConfigureFn = HRESULT(__cdecl*)(int32_t);
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Init")));
    auto uninit = reinterpret_cast<UninitFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Uninit")));
    auto configure = reinterpret_cast<ConfigureFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Configure")));
    if (init == nullptr || uninit == nullptr || configure == nullptr) return "missing export";
    init(settingsPath.c_str());
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(configure(index)));
    uninit();
    FreeLibrary(hZav);
    return text;
}
#endif

}  // namespace

std::string ArtifactPath(const std::string& name) {
    const std::string folder = Folder(OwnPath()) + "\\artifacts";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

DialogReport RunDialogInChild(const std::string& wineVersion, DialogHost host, const std::string& settingsPath,
                              const std::vector<std::string>& steps) {
    const std::string self = OwnPath();
    const std::string childName = Stem(self) + "_" + wineVersion + ".exe";
    const std::string child = Folder(self) + "\\" + childName;
    const std::string reportPath = ArtifactPath(childName + ".report");
    DeleteFileA(reportPath.c_str());
    if (!CopyFileA(self.c_str(), child.c_str(), FALSE) || !SetWineVersion(childName, wineVersion)) return {};

    std::string commandLine = "\"" + child + "\" --dialog-child " + HostName(host) + " \"" + settingsPath + "\" \"" +
                              reportPath + "\"";
    for (const std::string& step : steps) commandLine += " \"" + step + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return {};
    }
    if (WaitForSingleObject(process.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ParseReport(ReadFileBytes(reportPath));
}

int DialogChildMain(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string hostName = argv[0];
    const std::string settingsPath = argv[1];
    const std::string reportPath = argv[2];
    const std::vector<std::string> steps(argv + 3, argv + argc);

    std::function<std::string()> show;
    if (hostName == "core") {
        show = [&] {
            g_hModule = GetModuleHandleA(nullptr);
            SetConfigPath(settingsPath.c_str());
            RunConfigurationDialog(g_szConfigPath);
            return std::string();
        };
#ifdef ZAV_DLL_PATH
    } else if (hostName == "export") {
        show = [&] { return ShowThroughExport(settingsPath, 0); };
    } else if (hostName == "export-other-index") {
        show = [&] { return ShowThroughExport(settingsPath, 1); };
#endif
    } else {
        return 2;
    }
    WriteFileBytes(reportPath, FormatReport(DriveDialog(steps, show)));
    return 0;
}
