// Small helpers shared by the binding's test programs.
#ifndef ZAV_TESTS_WINE_MFX_BINDING_BINDING_TEST_SUPPORT_H
#define ZAV_TESTS_WINE_MFX_BINDING_BINDING_TEST_SUPPORT_H

#include <windows.h>

#include <string>

#include <mfxvideo.h>

namespace binding_test {

// Folder of the running test program.
inline std::string ExeFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

// A folder beside the test program's own one.
inline std::string SiblingFolder(const char* name) {
    const std::string folder = ExeFolder();
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

// Where a loaded module lives, "" when it is not loaded.
inline std::string LoadedModulePath(const char* fileName) {
    HMODULE module = GetModuleHandleA(fileName);
    if (module == nullptr) return "";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

inline std::string Lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// The call log of a loaded stand-in runtime.
inline std::string RuntimeLog(const char* fileName) {
    HMODULE module = GetModuleHandleA(fileName);
    if (module == nullptr) return "<not loaded>";
    auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "FakeRuntimeLog")));
    return log ? log() : "<no log>";
}

inline void ResetRuntimeLog(const char* fileName) {
    HMODULE module = GetModuleHandleA(fileName);
    if (module == nullptr) return;
    auto reset = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "FakeRuntimeReset")));
    if (reset) reset();
}

}  // namespace binding_test

#endif
