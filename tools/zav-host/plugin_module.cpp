/*
 * Loads the plug-in library and fills a table of typed function pointers from its exports. Load
 * must return true before the table is used, because it stops at the first missing export and
 * leaves the remaining pointers null.
 */
#include "plugin_module.h"

namespace zavhost {
namespace {

template <typename F>
bool Resolve(const ModuleLibrary& library, const std::string& path, const char* name, F* out, std::string* error) {
    // The name alone is checked: the cast to F trusts that the export has the signature declared
    // in PluginApi.
    void* symbol = library.Symbol(name);
    if (!symbol) {
        *error = path + " is not the encoder plug-in: it does not export " + name;
        return false;
    }
    *out = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

bool PluginModule::Load(const std::string& path, std::string* error) {
    if (!m_library.Open(path, error)) return false;
    const ModuleLibrary& l = m_library;
    PluginApi& a = m_api;
    return Resolve(l, path, "Init", &a.Init, error) && Resolve(l, path, "Uninit", &a.Uninit, error) &&
           Resolve(l, path, "GetEncodersNum", &a.GetEncodersNum, error) &&
           Resolve(l, path, "GetEncoderCaps", &a.GetEncoderCaps, error) &&
           Resolve(l, path, "GetEncoderStat", &a.GetEncoderStat, error) &&
           Resolve(l, path, "StartEncoding", &a.StartEncoding, error) &&
           Resolve(l, path, "Encode", &a.Encode, error) &&
           Resolve(l, path, "StopEncoding", &a.StopEncoding, error) &&
           Resolve(l, path, "GetFrame", &a.GetFrame, error) &&
           Resolve(l, path, "ReleaseFrame", &a.ReleaseFrame, error) &&
           Resolve(l, path, "GetHeader", &a.GetHeader, error) &&
           Resolve(l, path, "GetHeaderSize", &a.GetHeaderSize, error) &&
           Resolve(l, path, "Configure", &a.Configure, error);
}

std::string PluginModule::Stat(uint32_t type) const {
    char text[ZAV_TEXT_SIZE] = {};
    ENCODER_STAT stat{};
    stat.dwType = type;
    stat.lpBuffer = text;
    stat.dwBufferSize = sizeof(text);
    if (m_api.GetEncoderStat(0, &stat) != S_OK) return "(no answer)";
    // Ends the text even if the plug-in filled the whole buffer without a terminator; the return
    // then copies it out of the local array.
    text[sizeof(text) - 1] = 0;
    return text;
}

}  // namespace zavhost
