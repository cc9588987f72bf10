// Command line of the host.
#pragma once

#include <string>

namespace zavhost {

struct HostOptions {
    std::string module;       // plug-in module to load
    std::string settings;     // settings file passed to Init; empty: the module's default
    std::string input;        // video file; empty: the built-in pattern
    std::string output = "out.mp4";
    std::string log;          // optional: time stamps in and out, for checks
    int srcWidth = 0, srcHeight = 0;  // 0: 1280x720 for the pattern, the file's own size
    int dstWidth = 0, dstHeight = 0;  // 0: the source size
    int fps = 0;                      // 0: 30, or the file's rate
    long frames = -1;                 // -1: ten seconds of the pattern, or the whole file
    int bytesPerPixel = 4;            // rgb32; 3 for rgb24
    int recordings = 1;               // recordings in one plug-in life
};

// Returns false and fills `error` for a bad command line; `help` is set
// when usage was asked for.
bool ParseOptions(int argc, char** argv, HostOptions* options, bool* help, std::string* error);
const char* Usage();

// The n-th recording's file: the output itself for the first, "name.N.ext"
// for the later ones.
std::string RecordingPath(const std::string& output, int index);

}  // namespace zavhost
