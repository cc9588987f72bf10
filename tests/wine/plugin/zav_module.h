// Test-side access to the built module: loads Zav.dll by path and finds
// each of its thirteen exports by name, as a host does.
#ifndef ZAV_TESTS_WINE_PLUGIN_ZAV_MODULE_H
#define ZAV_TESTS_WINE_PLUGIN_ZAV_MODULE_H

#include <windows.h>

#include <string>

#include "zav/zav.h"

namespace zav_test {

// The build names the module by its Unix path; Wine maps / to drive Z:.
inline std::string WinePath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

#ifdef ZAV_DLL_PATH
inline std::string BuiltModulePath() { return WinePath(ZAV_DLL_PATH); }
#endif

// The exports with the public header's own prototypes.
struct ZavExports {
    decltype(&::Init) Init;
    decltype(&::Uninit) Uninit;
    decltype(&::GetEncodersNum) GetEncodersNum;
    decltype(&::GetEncoderCaps) GetEncoderCaps;
    decltype(&::GetEncoderStat) GetEncoderStat;
    decltype(&::StartEncoding) StartEncoding;
    decltype(&::Encode) Encode;
    decltype(&::StopEncoding) StopEncoding;
    decltype(&::GetFrame) GetFrame;
    decltype(&::ReleaseFrame) ReleaseFrame;
    decltype(&::GetHeader) GetHeader;
    decltype(&::GetHeaderSize) GetHeaderSize;
    decltype(&::Configure) Configure;
};

// The module loaded from a path, unloaded again when this goes.
class ZavModule {
public:
    explicit ZavModule(const std::string& path) : ZavModule(LoadLibraryA(path.c_str())) {}
    // By a wide path, for folders outside the ANSI code page.
    explicit ZavModule(const std::wstring& path) : ZavModule(LoadLibraryW(path.c_str())) {}
    explicit ZavModule(HMODULE loaded) : handle_(loaded) {
        if (handle_ == nullptr) return;
        complete_ = Find(exports_.Init, "Init") & Find(exports_.Uninit, "Uninit") &
                    Find(exports_.GetEncodersNum, "GetEncodersNum") &
                    Find(exports_.GetEncoderCaps, "GetEncoderCaps") &
                    Find(exports_.GetEncoderStat, "GetEncoderStat") &
                    Find(exports_.StartEncoding, "StartEncoding") & Find(exports_.Encode, "Encode") &
                    Find(exports_.StopEncoding, "StopEncoding") & Find(exports_.GetFrame, "GetFrame") &
                    Find(exports_.ReleaseFrame, "ReleaseFrame") & Find(exports_.GetHeader, "GetHeader") &
                    Find(exports_.GetHeaderSize, "GetHeaderSize") & Find(exports_.Configure, "Configure");
    }
    ~ZavModule() {
        if (handle_ != nullptr) FreeLibrary(handle_);
    }
    ZavModule(const ZavModule&) = delete;
    ZavModule& operator=(const ZavModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Loaded and every export found.
    bool complete() const { return complete_; }
    HMODULE handle() const { return handle_; }
    const ZavExports* operator->() const { return &exports_; }

    // The text GetEncoderStat gives for a type, or "<hr=...>" when it fails.
    std::string Stat(uint32_t type) const {
        char buffer[ZAV_TEXT_SIZE] = {};
        ENCODER_STAT stat = {};
        stat.dwType = type;
        stat.lpBuffer = buffer;
        stat.dwBufferSize = sizeof(buffer);
        const HRESULT hr = exports_.GetEncoderStat(0, &stat);
        if (hr != S_OK) return "<hr=" + std::to_string(static_cast<long>(hr)) + ">";
        return buffer;
    }

    // dwFlags of GetEncoderCaps, or 0 when the call fails.
    uint32_t CapsFlags() const {
        ENCODER_CAPS caps = {};
        return exports_.GetEncoderCaps(0, &caps) == S_OK ? caps.dwFlags : 0;
    }

private:
    template <typename Function>
    bool Find(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
        return slot != nullptr;
    }

    HMODULE handle_;
    ZavExports exports_ = {};
    bool complete_ = false;
};

}  // namespace zav_test

#endif
