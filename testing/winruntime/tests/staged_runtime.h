// The stand-in runtime as a test drives it: loaded by path from the folder
// the test program was staged in, its functions resolved by name.
#pragma once

#include <windows.h>

#include <mfxvideo.h>

#include <string>

// Ties a DLL's lifetime to one object: the constructor loads it and fills the function pointers,
// the destructor unloads it, so no pointer may be called once the object is gone. A failed load
// raises no error, so check Loaded() before the first call.
struct StagedRuntime {
    HMODULE module = nullptr;
// The type comes from the header's own declaration, so signature and calling convention follow
// mfxvideo.h; the :: is needed because the member takes the same name.
#define RT_ENTRY(name) decltype(&::name) name = nullptr;
    RT_ENTRY(MFXInit) RT_ENTRY(MFXClose) RT_ENTRY(MFXVideoCORE_SetHandle) RT_ENTRY(MFXVideoCORE_SetFrameAllocator)
    RT_ENTRY(MFXVideoCORE_SyncOperation) RT_ENTRY(MFXVideoENCODE_QueryIOSurf) RT_ENTRY(MFXVideoENCODE_Init)
    RT_ENTRY(MFXVideoENCODE_Close) RT_ENTRY(MFXVideoENCODE_EncodeFrameAsync) RT_ENTRY(MFXVideoVPP_QueryIOSurf)
    RT_ENTRY(MFXVideoVPP_Init) RT_ENTRY(MFXVideoVPP_Close) RT_ENTRY(MFXVideoVPP_RunFrameVPPAsync)
#undef RT_ENTRY

    explicit StagedRuntime(const char* name) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path, length);
        // The + 1 keeps the separator: C:\t\a.exe has its last one at index 4, so five characters,
        // C:\t\, go before name.
        module = LoadLibraryA((folder.substr(0, folder.find_last_of("\\/") + 1) + name).c_str());
        if (module == nullptr) return;
#define RT_RESOLVE(name) name = reinterpret_cast<decltype(name)>(reinterpret_cast<void*>(GetProcAddress(module, #name)));
        RT_RESOLVE(MFXInit) RT_RESOLVE(MFXClose) RT_RESOLVE(MFXVideoCORE_SetHandle)
        RT_RESOLVE(MFXVideoCORE_SetFrameAllocator) RT_RESOLVE(MFXVideoCORE_SyncOperation)
        RT_RESOLVE(MFXVideoENCODE_QueryIOSurf) RT_RESOLVE(MFXVideoENCODE_Init) RT_RESOLVE(MFXVideoENCODE_Close)
        RT_RESOLVE(MFXVideoENCODE_EncodeFrameAsync) RT_RESOLVE(MFXVideoVPP_QueryIOSurf) RT_RESOLVE(MFXVideoVPP_Init)
        RT_RESOLVE(MFXVideoVPP_Close) RT_RESOLVE(MFXVideoVPP_RunFrameVPPAsync)
#undef RT_RESOLVE
    }
    ~StagedRuntime() {
        if (module != nullptr) FreeLibrary(module);
    }
    // A copy would call FreeLibrary a second time for a single LoadLibraryA.
    StagedRuntime(const StagedRuntime&) = delete;
    StagedRuntime& operator=(const StagedRuntime&) = delete;
    bool Loaded() const { return MFXVideoVPP_RunFrameVPPAsync != nullptr; }
};
