// One recording in the host's calling order: StartEncoding, the header,
// Encode with GetFrame/ReleaseFrame after each frame, StopEncoding and the
// last GetFrame/ReleaseFrame calls. The frames go to a stream writer.
#pragma once

#include <cstdint>
#include <string>

#include "frame_source.h"
#include "plugin_module.h"

namespace zavhost {

struct RecordingSetup {
    // fps: the whole rate the plug-in is given. rate: the source's own
    // (0/1: fps). timeBase: what the source's frame times count (0/1: one
    // frame at `rate`).
    int srcWidth, srcHeight, dstWidth, dstHeight, fps, bytesPerPixel;
    Rational rate, timeBase;
    long frames;         // -1: until the source ends
    std::string output;  // empty: frames are counted, not written
    std::string log;
    bool progress;
};

struct RecordingResult {
    bool started = false;     // StartEncoding answered S_OK
    HRESULT startResult = 0;  // what it answered; 0 also when it was never called
    std::string startStatus;  // the last status's name right after StartEncoding
    long framesIn = 0;
    long framesOut = 0;
    long keyFrames = 0;
    long emptyUnits = 0;  // empty last NAL units, left out of the stream
    std::uint64_t bytes = 0;
    std::int64_t firstUs = -1, lastUs = -1;  // earliest and latest presentation time, as the source has them (us)
    double seconds = 0;  // wall time spent in the plug-in and the writer
    std::string error;   // empty on success
};

RecordingResult Record(const PluginModule& plugin, FrameSource& source, const RecordingSetup& setup);

}  // namespace zavhost
