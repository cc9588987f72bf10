#include "plugin_module.h"

#include <dlfcn.h>

namespace zavhost {
namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F* out, std::string* error) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        *error = std::string("the module does not export ") + name;
        return false;
    }
    *out = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

PluginModule::~PluginModule() {
    if (m_handle) dlclose(m_handle);
}

bool PluginModule::Load(const std::string& path, std::string* error) {
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    PluginApi& a = m_api;
    return Resolve(m_handle, "Init", &a.Init, error) && Resolve(m_handle, "Uninit", &a.Uninit, error) &&
           Resolve(m_handle, "GetEncodersNum", &a.GetEncodersNum, error) &&
           Resolve(m_handle, "GetEncoderCaps", &a.GetEncoderCaps, error) &&
           Resolve(m_handle, "GetEncoderStat", &a.GetEncoderStat, error) &&
           Resolve(m_handle, "StartEncoding", &a.StartEncoding, error) &&
           Resolve(m_handle, "Encode", &a.Encode, error) &&
           Resolve(m_handle, "StopEncoding", &a.StopEncoding, error) &&
           Resolve(m_handle, "GetFrame", &a.GetFrame, error) &&
           Resolve(m_handle, "ReleaseFrame", &a.ReleaseFrame, error) &&
           Resolve(m_handle, "GetHeader", &a.GetHeader, error) &&
           Resolve(m_handle, "GetHeaderSize", &a.GetHeaderSize, error) &&
           Resolve(m_handle, "Configure", &a.Configure, error);
}

std::string PluginModule::Stat(uint32_t type) const {
    char text[ZAV_TEXT_SIZE] = {};
    ENCODER_STAT stat{};
    stat.dwType = type;
    stat.lpBuffer = text;
    stat.dwBufferSize = sizeof(text);
    if (m_api.GetEncoderStat(0, &stat) != S_OK) return "(no answer)";
    text[sizeof(text) - 1] = 0;
    return text;
}

}  // namespace zavhost
