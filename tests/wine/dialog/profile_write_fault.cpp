#include "profile_write_fault.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

using WriteFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

WriteFn g_real = nullptr;
std::atomic<int> g_callsLeft{0};

// Whether opening the file for writing now answers as wished. Under load
// Wine's server may show a changed attribute a little later: this waits for
// it, within a limit, so that the refusal and the recovery are both sure.
bool AwaitWritable(LPCWSTR path, bool writable) {
    for (int tries = 0; tries < 500; ++tries) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        const bool opened = file != INVALID_HANDLE_VALUE;
        if (opened) CloseHandle(file);
        if (opened == writable) return true;
        Sleep(10);
    }
    return false;
}

BOOL WINAPI RefusingWrite(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
    if (--g_callsLeft != 0 || path == nullptr) return g_real(section, key, value, path);
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return g_real(section, key, value, path);
    SetFileAttributesW(path, attributes | FILE_ATTRIBUTE_READONLY);
    AwaitWritable(path, false);
    const BOOL written = g_real(section, key, value, path);
    const DWORD error = GetLastError();
    SetFileAttributesW(path, attributes);
    AwaitWritable(path, true);
    SetLastError(error);
    return written;
}

// The entry of kernel32's function in this program's import table.
void** ImportSlot(const char* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "kernel32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

}  // namespace

bool RefuseNthProfileWrite(int n) {
    void** slot = ImportSlot("WritePrivateProfileStringW");
    if (slot == nullptr || n <= 0) return false;
    g_callsLeft = n;
    if (g_real != nullptr) return true;
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection)) return false;
    g_real = reinterpret_cast<WriteFn>(*slot);
    *slot = reinterpret_cast<void*>(&RefusingWrite);
    VirtualProtect(slot, sizeof(*slot), protection, &protection);
    return true;
}
