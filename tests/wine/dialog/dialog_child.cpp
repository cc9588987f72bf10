/*
 * Shows the configuration dialog in a separate process that runs under a chosen Windows version,
 * and returns a report of it. The parent side, RunDialogInChild, copies this program under a name
 * that carries the version, stores the version for that name in the registry, starts the copy and
 * waits for it. The copy enters DialogChildMain, which opens the dialog through the linked core or
 * through a module's exports while DriveDialog works through the steps. The two sides share only
 * the command line and the report file, so argument order and host names must agree in both.
 */
#include "dialog_child.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "dialog_driver.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "ui/configuration_dialog.h"
#include "zav/zav.h"

namespace {

// A child still running after this time is ended, so a dialog that never closes cannot hang the
// parent.
constexpr DWORD kChildTimeoutMs = 60000;

std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    return path;
}

std::string Folder(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/"));
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// taken as the name. Only the last extension goes: "C:\t\a.b.exe" gives "a.b".
std::string Stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct HostName {
    DialogHost host;
    const char* name;
};
// These names cross the process boundary: NameOf writes them to the command line and HostNamed
// reads them back. A DialogHost without an entry would be written as nothing, and the child would
// take the settings path for the host name.
constexpr HostName kHostNames[] = {
    {DialogHost::kCore, "core"},
    {DialogHost::kExport, "export"},
    {DialogHost::kExportOtherIndex, "export-other-index"},
    {DialogHost::kExportBeforeInit, "before-init"},
    {DialogHost::kExportBeforeInitOtherIndex, "before-init-other-index"},
    {DialogHost::kExportNullInit, "null-init"},
};

const char* NameOf(DialogHost host) {
    for (const HostName& entry : kHostNames) {
        if (entry.host == host) return entry.name;
    }
    return "";
}

bool HostNamed(const std::string& name, DialogHost* host) {
    for (const HostName& entry : kHostNames) {
        if (name == entry.name) {
            *host = entry.host;
            return true;
        }
    }
    return false;
}

// Wine keeps the version per executable name, read when a process starts.
bool SetWineVersion(const std::string& exeName, const std::string& version) {
    const std::string key = "Software\\Wine\\AppDefaults\\" + exeName;
    HKEY hKey = nullptr;
    // Opens the key if an earlier run already made it, so the version is then simply overwritten.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // REG_SZ data is counted in bytes with its terminating null, hence the + 1.
    const LONG status = RegSetValueExA(hKey, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                                       static_cast<DWORD>(version.size() + 1));
    RegCloseKey(hKey);
    return status == ERROR_SUCCESS;
}

// The built module: the build names it by its Unix path; Wine maps / to Z:.
std::string BuiltModulePath() {
#ifdef ZAV_DLL_PATH
    std::string path = "Z:" ZAV_DLL_PATH;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
#else
    return std::string();
#endif
}

// What a host built for the system's code page hands to Init.
std::string AnsiFromUtf8(const std::string& text) {
    // The -1 lengths below make both conversions count the terminator: "abc" needs 4 bytes, and
    // the resize to strlen brings the string back to 3. Characters the code page lacks come out as
    // substitutes, so the result may name another path than the UTF-8 text did.
    const std::wstring wide = Wide(text);
    if (wide.empty()) return std::string();
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], bytes, nullptr, nullptr);
    ansi.resize(std::strlen(ansi.c_str()));
    return ansi;
}

// Quoting keeps an empty text as an argument of its own, so later positions do not shift. Nothing
// is escaped: the text must hold no quote and not end in a backslash, which would swallow the
// closing quote.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Passing the size instead of -1 keeps the terminator out of the result. The API rejects a length
// of 0, so empty text returns early; a failed conversion also gives an empty string.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], units);
    }
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], bytes, nullptr,
                            nullptr);
    }
    return text;
}

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(list[i]));
    // The list and its strings are one block, so a single LocalFree releases them all.
    LocalFree(list);
    return arguments;
}

std::string ShowThroughExport(const std::string& modulePath, DialogHost host, const std::string& settingsPath) {
    const std::string module = modulePath.empty() ? BuiltModulePath() : modulePath;
    HMODULE hZav = LoadLibraryW(Wide(module).c_str());
    if (hZav == nullptr) return "load failed";
    using InitFn = HRESULT(__cdecl*)(const char*);
    using UninitFn = HRESULT(__cdecl*)();
    using ConfigureFn = HRESULT(__cdecl*)(int32_t);
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Init")));
    auto uninit = reinterpret_cast<UninitFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Uninit")));
    auto configure = reinterpret_cast<ConfigureFn>(reinterpret_cast<void*>(GetProcAddress(hZav, "Configure")));
    if (init == nullptr || uninit == nullptr || configure == nullptr) {
        FreeLibrary(hZav);
        return "missing export";
    }
    // Decides both Init and Uninit, so the before-init hosts call Configure alone.
    const bool withInit = host == DialogHost::kExport || host == DialogHost::kExportOtherIndex ||
                          host == DialogHost::kExportNullInit;
    const int32_t index = host == DialogHost::kExportOtherIndex || host == DialogHost::kExportBeforeInitOtherIndex;
    if (host == DialogHost::kExportNullInit) {
        init(nullptr);
    } else if (withInit) {
        const std::string ansi = AnsiFromUtf8(settingsPath);
        init(ansi.c_str());
    }
    char text[32];
    // Only Configure's result is reported; what Init and Uninit return is dropped. An HRESULT of
    // E_FAIL reads "0x80004005".
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(configure(index)));
    // Must come before FreeLibrary, since the function pointers lead into the module.
    if (withInit) uninit();
    FreeLibrary(hZav);
    return text;
}

std::string ArtifactPath(const std::string& name) {
    const std::string folder = Folder(OwnPath()) + "\\artifacts";
    // Fails harmlessly when the folder already exists, so the result is ignored.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + name;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened and an empty file both give an empty string.
std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

DialogReport RunDialogInChild(const std::string& wineVersion, DialogHost host, const std::string& settingsPath,
                              const std::vector<std::string>& steps) {
    DialogRun run;
    run.wineVersion = wineVersion;
    run.host = host;
    run.settingsPath = settingsPath;
    run.steps = steps;
    return RunDialogInChild(run);
}

DialogReport RunDialogInChild(const DialogRun& run) {
    const std::string self = OwnPath();
    // Wine looks the version up by executable name, so each version needs its own copy:
    // "dialog.exe" with "win7" becomes "dialog_win7.exe". Runs with the same version share the
    // copy and the report path and must follow one another.
    const std::string childName = Stem(self) + "_" + run.wineVersion + ".exe";
    const std::string child = Folder(self) + "\\" + childName;
    const std::string reportPath = ArtifactPath(childName + ".report");
    // Without this, a child that dies early would leave the previous run's report to be read as
    // its own.
    DeleteFileA(reportPath.c_str());
    if (!CopyFileA(self.c_str(), child.c_str(), FALSE) || !SetWineVersion(childName, run.wineVersion)) return {};

    // The order here is the one DialogChildMain reads by index. "-" stands for an empty module
    // path and is turned back there.
    std::string commandLine = Quoted(child) + " --dialog-child " + NameOf(run.host) + " " + Quoted(run.settingsPath) +
                              " " + Quoted(run.modulePath.empty() ? "-" : run.modulePath) + " " + Quoted(reportPath);
    for (const std::string& step : run.steps) commandLine += " " + Quoted(step);
    // CreateProcessW may write into the command line, so it gets a modifiable buffer.
    std::wstring wideCommandLine = Wide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Wide(child).c_str(), &wideCommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return {};
    }
    if (WaitForSingleObject(process.hProcess, kChildTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        // Termination is asynchronous; waiting makes sure the child is gone before its report is
        // read.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ParseReport(ReadFileBytes(reportPath));
}

int DialogChildMain() {
    // The arguments after "--dialog-child": host, settings, module, report, steps.
    const std::vector<std::string> arguments = CommandLineArguments();
    // Five counts "--dialog-child" itself plus four values; the steps start at index 5 and may be
    // none. The parent does not look at the exit code 2: it finds no report file and parses empty
    // text.
    if (arguments.size() < 5) return 2;
    DialogHost host;
    if (!HostNamed(arguments[1], &host)) return 2;
    const std::string settingsPath = arguments[2];
    const std::string modulePath = arguments[3] == "-" ? std::string() : arguments[3];
    const std::string reportPath = arguments[4];
    const std::vector<std::string> steps(arguments.begin() + 5, arguments.end());

    // Both callbacks capture the locals by reference, which holds because DriveDialog is called
    // before this function returns.
    std::function<std::string()> show;
    if (host == DialogHost::kCore) {
        show = [&] {
            // The core is linked into this program, so its module handle is the program's own.
            // There is no Configure result on this path, hence the empty string.
            g_hModule = GetModuleHandleA(nullptr);
            SetConfigPath(settingsPath.c_str());
            RunConfigurationDialog(g_szConfigPath);
            return std::string();
        };
    } else {
        show = [&] { return ShowThroughExport(modulePath, host, settingsPath); };
    }
    // The file is written only after DriveDialog returns, so a child ended by the timeout during
    // the dialog leaves no report.
    WriteFileBytes(reportPath, FormatReport(DriveDialog(steps, show)));
    return 0;
}
