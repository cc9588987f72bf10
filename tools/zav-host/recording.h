// One recording in the host's calling order: StartEncoding, the header,
// Encode with GetFrame/ReleaseFrame after each frame, StopEncoding and the
// last GetFrame/ReleaseFrame calls. The frames go into an MP4.
#pragma once

#include <cstdint>
#include <string>

#include "frame_source.h"
#include "plugin_module.h"

namespace zavhost {

struct RecordingSetup {
    int srcWidth, srcHeight, dstWidth, dstHeight, fps, bytesPerPixel;
    long frames;  // -1: until the source ends
    std::string output;
    std::string log;
    bool progress;
};

struct RecordingResult {
    long framesIn = 0;
    long framesOut = 0;
    long keyFrames = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;  // wall time spent in the plug-in and the muxer
    std::string error;   // empty on success
};

RecordingResult Record(const PluginModule& plugin, FrameSource& source, const RecordingSetup& setup);

}  // namespace zavhost
