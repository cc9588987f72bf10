// Command line of the host.
#pragma once

#include <string>

#include "media_time.h"

namespace zavhost {

struct HostOptions {
    std::string module;       // plug-in module to load; empty: the one beside the host
    std::string settings;     // settings file passed to Init; empty: the module's default
    std::string input;        // video file (native build)
    std::string raw;          // raw RGB file; with neither, the built-in pattern
    int rawBytesPerPixel = 3; // bgr24; 4 for bgr32
    std::string output;       // empty: the build's default name
    std::string log;          // time stamps in and out; empty: beside an elementary stream, else none
    int srcWidth = 0, srcHeight = 0;  // 0: 1280x720 for the pattern, the file's own size
    int dstWidth = 0, dstHeight = 0;  // 0: the source size
    Rational fps{0, 1};               // 0/1: 30, or the file's rate
    long frames = -1;                 // -1: ten seconds of the pattern, or the whole file
    int bytesPerPixel = 4;            // rgb32; 3 for rgb24
    int recordings = 1;               // recordings in one plug-in life
    bool check = false;               // the self-check instead of a recording
};

enum class Command { Run, Help, Version };

// Returns false and fills `error` for a bad command line.
bool ParseOptions(int argc, char** argv, HostOptions* options, Command* command, std::string* error);
// The usage text; `videoFiles` for a build that reads video files and
// writes MP4, so that each build lists only what it has.
std::string Usage(bool videoFiles);

// 4:2:0 pictures have even sizes: an odd source is encoded one pixel smaller.
int EvenSize(int size);

// A settings path the plug-in can use: an existing file must be readable,
// a new one's folder must exist, and the path must fit the plug-in's
// 260-byte buffer. False with a message otherwise.
bool CheckSettingsPath(const std::string& path, std::string* error);

// The n-th recording's file: the output itself for the first, "name.N.ext"
// for the later ones.
std::string RecordingPath(const std::string& output, int index);

}  // namespace zavhost
