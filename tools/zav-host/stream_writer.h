// Where a recording's encoded frames go: an MP4 (native build, libavformat)
// or an H.264 elementary stream in Annex B form (every build).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media_time.h"

namespace zavhost {

struct TimedPacket;

// The packets' times count ticks of timeBase; frameRate is the nominal
// rate the container declares (0/1: unknown), and frameTicks how long a
// frame lasts in ticks.
struct StreamTiming {
    Rational timeBase{1, 1000000};
    Rational frameRate{0, 1};
    std::int64_t frameTicks = 1;
};

class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // avcc: the plug-in's stream header, an AVC decoder configuration record.
    virtual bool Open(const std::string& path, int width, int height, const StreamTiming& timing,
                      const std::uint8_t* avcc, std::uint32_t avccSize, std::string* error) = 0;
    // One frame of length-prefixed NAL units, in decode order.
    virtual bool Write(TimedPacket& packet, std::string* error) = 0;
    virtual bool Close(std::string* error) = 0;
};

// True when this build writes `path` as an elementary stream, whose time
// stamps then need a log of their own.
bool IsElementaryStream(const std::string& path);

// The output's name when none is given.
const char* DefaultOutputName();

// The writer this build uses for `path`; null with a message when it
// cannot write that kind of file.
std::unique_ptr<StreamWriter> MakeStreamWriter(const std::string& path, std::string* error);

}  // namespace zavhost
