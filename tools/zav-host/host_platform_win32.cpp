#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "host_platform.h"

namespace zavhost {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // The first call only measures, the second fills. As the length is passed explicitly, no
    // terminator is counted, and a failed measurement gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::string Utf8(const std::wstring& wide) { return Utf8(wide.data(), static_cast<int>(wide.size())); }

// The wide text in the ANSI code page; false when a character has no
// exact counterpart there.
bool Ansi(const std::wstring& wide, std::string* ansi) {
    ansi->clear();
    if (wide.empty()) return true;
    BOOL lossy = FALSE;
    const int length = static_cast<int>(wide.size());
    // Without WC_NO_BEST_FIT_CHARS the system may swap a character for a similar one and leave
    // lossy unset, and the result would then name a different file.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    ansi->assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &(*ansi)[0], n, nullptr, &lossy);
    return !lossy;
}

std::string ErrorText(DWORD code) {
    wchar_t text[512] = {};
    // Nothing supplies arguments for the inserts some messages contain, hence IGNORE_INSERTS. A
    // code without a system text gives n = 0, and the result is just "error" and the number.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof(text) / sizeof(text[0]), nullptr);
    std::string message = Utf8(text, static_cast<int>(n));
    // System messages end in a line break, which would split the host's one-line error.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

}  // namespace

ModuleLibrary::~ModuleLibrary() {
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
}

bool ModuleLibrary::Open(const std::string& path, std::string* error) {
    // No message box for a module that is missing or broken: the caller reports it.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    m_handle = LoadLibraryW(Wide(path).c_str());
    // Read at once, since a later system call may overwrite the code. The error mode belongs to
    // the whole process, so the old one is put back on success and failure alike.
    const DWORD code = GetLastError();
    SetErrorMode(oldMode);
    if (m_handle) return true;
    *error = "cannot load " + path + ": " + ErrorText(code);
    return false;
}

void* ModuleLibrary::Symbol(const char* name) const {
    if (!m_handle) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

const char* DefaultModuleName() { return "Zav.dll"; }

const char* SoftwareRuntimeName() { return "libmfxsw32.dll"; }

std::vector<int> SessionModes() { return {0, 1, 2}; }

std::string OwnFolder() {
    // Long enough for any path the system gives a running program.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut off. Otherwise the folder keeps its
    // last separator, because main appends the module name directly: C:\tools\zav-host.exe gives
    // C:\tools\.
    if (n == 0 || n >= path.size()) return ".\\";
    path.resize(n);
    return Utf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool IsReadOnlyFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(FsPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool CreateTempFile(std::string* path, std::string* error) {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t file[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // With 0 as the number, GetTempFileNameW picks a free name and creates the empty file, which
    // stays on disk for the caller.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"zcf", 0, file) == 0) {
        *error = "cannot create a temporary file: " + ErrorText(GetLastError());
        return false;
    }
    *path = Utf8(file, static_cast<int>(wcslen(file)));
    return true;
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    int count = 0;
    // argv arrives in the ANSI code page and may already have lost characters, so the arguments
    // are parsed again from the wide command line. argv serves only if that fails.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (!wide) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    // The pointers and their strings share one block, so a single LocalFree releases both, after
    // the copies are made.
    LocalFree(wide);
    return args;
}

Utf8Console::Utf8Console() {
    // Only a console has a code page to set; a pipe or file gets the bytes.
    if (!StdoutIsTerminal()) return;
    m_previous = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
    // The console outlives the process, so a code page left at UTF-8 would stay in force for the
    // user's shell.
    if (m_previous) SetConsoleOutputCP(m_previous);
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(Wide(path)); }

std::string Utf8Of(const std::filesystem::path& path) { return Utf8(path.wstring()); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

bool BoundaryPath(const std::string& path, std::string* ansi, std::string* error) {
    const std::wstring wide = Wide(path);
    if (Ansi(wide, ansi)) return true;
    // The short (8.3) form of an existing file or of its folder has only
    // plain characters where the volume keeps short names.
    std::wstring shortPath(32768, L'\0');
    DWORD n = GetShortPathNameW(wide.c_str(), &shortPath[0], static_cast<DWORD>(shortPath.size()));
    if (n == 0 || n >= shortPath.size()) {
        const std::size_t slash = wide.find_last_of(L"\\/");
        if (slash != std::wstring::npos) {
            // The file itself may not exist yet, so its folder is shortened instead and the
            // original name, with its separator, is put back behind it.
            n = GetShortPathNameW(wide.substr(0, slash).c_str(), &shortPath[0], static_cast<DWORD>(shortPath.size()));
            if (n > 0 && n < shortPath.size()) {
                shortPath.resize(n);
                shortPath += wide.substr(slash);
                n = static_cast<DWORD>(shortPath.size());
            } else {
                n = 0;
            }
        }
    } else {
        shortPath.resize(n);
    }
    // The short form is tested as well: a volume without short names can return the long spelling,
    // and the folder route keeps the original file name.
    if (n > 0 && Ansi(shortPath, ansi)) return true;
    *error = "the plug-in's Init takes paths in the system's code page, which cannot spell " + path +
             " (nor has it a short name that can): use a folder whose name that code page can spell";
    return false;
}

bool HasVideoFiles() { return false; }

}  // namespace zavhost
