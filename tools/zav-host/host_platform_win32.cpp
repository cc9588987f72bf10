#include <windows.h>

#include <io.h>

#include <cstdio>

#include "host_platform.h"

namespace zavhost {
namespace {

std::string ErrorText(DWORD code) {
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof(text), nullptr);
    std::string message(text, n);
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
    m_handle = LoadLibraryA(path.c_str());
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
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ".\\";
    std::string own(path, n);
    return own.substr(0, own.find_last_of("\\/") + 1);
}

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool CreateTempFile(std::string* path, std::string* error) {
    char folder[MAX_PATH] = {};
    char file[MAX_PATH] = {};
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH || GetTempFileNameA(folder, "zcf", 0, file) == 0) {
        *error = "cannot create a temporary file: " + ErrorText(GetLastError());
        return false;
    }
    *path = file;
    return true;
}

}  // namespace zavhost
