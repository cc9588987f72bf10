// Drives the plug-in's exports the way a host does, against the scripted fake
// SDK, with a settings file of its own in a fresh temporary folder. Frames
// the fake encoded carry their output index, so every frame the host gets
// back can be traced to the SDK call that produced it.
#ifndef ZAV_TESTS_UNIT_RELIABILITY_PLUGIN_HOST_H
#define ZAV_TESTS_UNIT_RELIABILITY_PLUGIN_HOST_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zav/zav.h"

namespace reliability {

struct HostFrame {
    int index = -1;  // the fake's output index; -1 when the payload is not one of its frames
    bool keyFrame = false;
    uint64_t timestamp = 0;
    uint32_t size = 0;
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    std::string ConfigPath() const;
    void WriteSettings(int asyncDepth, int d3dMode = 0);

    static ENCODER_START_PARAMS Params(uint32_t width, uint32_t height, uint32_t fps = 30);
    HRESULT Start(uint32_t width, uint32_t height);
    // One frame of the session's size, in the given format, with pixels that
    // depend on its number.
    HRESULT EncodeFrame(uint32_t fourCC, int32_t width, int32_t height, uint64_t timestamp);
    // GetFrame/ReleaseFrame until S_FALSE; appends what came back.
    void FetchAll(std::vector<HostFrame>* into);
    static std::string Stat(uint32_t type);

private:
    std::filesystem::path folder_;
};

// The fake's default payload for output n, after packaging: one unit
// 00 00 00 04, 65 or 41, A0 | n >> 8, n & FF, 80. Anything else gives -1.
int FakeFrameIndex(const uint8_t* payload, uint32_t size);

}  // namespace reliability

#endif
