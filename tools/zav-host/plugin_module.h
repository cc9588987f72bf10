// A plug-in module loaded by path, with its thirteen exports resolved.
#pragma once

#include <zav/zav.h>

#include <string>

#include "host_platform.h"

namespace zavhost {

// These signatures must agree with the plug-in's own, as Resolve casts plain addresses to them and
// no compiler can check the match.
struct PluginApi {
    HRESULT (*Init)(const char*);
    HRESULT (*Uninit)();
    int32_t (*GetEncodersNum)();
    HRESULT (*GetEncoderCaps)(int32_t, ENCODER_CAPS*);
    HRESULT (*GetEncoderStat)(int32_t, ENCODER_STAT*);
    HRESULT (*StartEncoding)(int32_t, const ENCODER_START_PARAMS*);
    HRESULT (*Encode)(int32_t, const ENCODER_INPUT_FRAME*);
    HRESULT (*StopEncoding)(int32_t);
    HRESULT (*GetFrame)(int32_t, ENCODER_OUTPUT_FRAME*);
    HRESULT (*ReleaseFrame)(int32_t, ENCODER_OUTPUT_FRAME*);
    const uint8_t* (*GetHeader)(int32_t);
    uint32_t (*GetHeaderSize)(int32_t);
    HRESULT (*Configure)(int32_t);
};

class PluginModule {
public:
    PluginModule() = default;
    // A copy would hold the same library handle and unload it twice.
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool Load(const std::string& path, std::string* error);
    // Returns a reference into this object, so the module must outlive whoever keeps it, such as a
    // recording session.
    const PluginApi& Api() const { return m_api; }

    // GetEncoderStat's text: 0 the session's description, 1 the last status.
    std::string Stat(uint32_t type) const;

private:
    // Its destructor unloads the module, after which the pointers in m_api are dead.
    ModuleLibrary m_library;
    PluginApi m_api{};
};

}  // namespace zavhost
