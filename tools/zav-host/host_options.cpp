#include "host_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

namespace zavhost {
namespace {

bool ParseSize(const char* text, int* w, int* h) {
    char x = 0;
    char tail = 0;
    return std::sscanf(text, "%d%c%d%c", w, &x, h, &tail) == 3 && (x == 'x' || x == 'X') && *w > 0 && *h > 0 &&
           *w <= 16384 && *h <= 16384;
}

bool ParseNumber(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

const char* Usage() {
    return "usage: zav-host --module PATH [options]\n"
           "  --module PATH      plug-in module to load (libzav.so)\n"
           "  --settings PATH    settings file passed to Init\n"
           "  --input FILE       encode this video file instead of the built-in pattern\n"
           "  --output FILE      MP4 to write (default out.mp4)\n"
           "  --src-size WxH     size of the frames handed to the plug-in (default 1280x720, or the file's)\n"
           "  --size WxH         encoded size (default: the source size)\n"
           "  --fps N            frame rate (default 30, or the file's)\n"
           "  --frames N         frames to encode (default 10 s of the pattern, or the whole file)\n"
           "  --format rgb24|rgb32  pixel format of the frames (default rgb32)\n"
           "  --recordings N     recordings in one plug-in life, written as FILE, FILE.2.mp4, ...\n"
           "  --log FILE         write the time stamps handed in and out\n";
}

bool ParseOptions(int argc, char** argv, HostOptions* o, bool* help, std::string* error) {
    static const option kOptions[] = {
        {"module", required_argument, nullptr, 'm'},   {"settings", required_argument, nullptr, 's'},
        {"input", required_argument, nullptr, 'i'},    {"output", required_argument, nullptr, 'o'},
        {"src-size", required_argument, nullptr, 'S'}, {"size", required_argument, nullptr, 'd'},
        {"fps", required_argument, nullptr, 'r'},      {"frames", required_argument, nullptr, 'n'},
        {"format", required_argument, nullptr, 'f'},   {"recordings", required_argument, nullptr, 'R'},
        {"log", required_argument, nullptr, 'l'},      {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    *help = false;
    optind = 1;
    opterr = 0;
    int c;
    long n = 0;
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (c) {
            case 'm': o->module = optarg; break;
            case 's': o->settings = optarg; break;
            case 'i': o->input = optarg; break;
            case 'o': o->output = optarg; break;
            case 'l': o->log = optarg; break;
            case 'S':
                if (!ParseSize(optarg, &o->srcWidth, &o->srcHeight)) return *error = "bad --src-size", false;
                break;
            case 'd':
                if (!ParseSize(optarg, &o->dstWidth, &o->dstHeight)) return *error = "bad --size", false;
                break;
            case 'r':
                if (!ParseNumber(optarg, 1, 240, &n)) return *error = "bad --fps (1..240)", false;
                o->fps = static_cast<int>(n);
                break;
            case 'n':
                if (!ParseNumber(optarg, 0, 100000000, &n)) return *error = "bad --frames", false;
                o->frames = n;
                break;
            case 'R':
                if (!ParseNumber(optarg, 1, 100, &n)) return *error = "bad --recordings (1..100)", false;
                o->recordings = static_cast<int>(n);
                break;
            case 'f': {
                const std::string f = optarg;
                if (f == "rgb24") o->bytesPerPixel = 3;
                else if (f == "rgb32") o->bytesPerPixel = 4;
                else return *error = "bad --format (rgb24 or rgb32)", false;
                break;
            }
            case 'h': *help = true; return true;
            default: return *error = std::string("unknown option ") + argv[optind - 1], false;
        }
    }
    if (optind < argc) return *error = std::string("unexpected argument ") + argv[optind], false;
    if (o->module.empty()) return *error = "--module is required", false;
    return true;
}

std::string RecordingPath(const std::string& output, int index) {
    if (index == 0) return output;
    const auto slash = output.find_last_of('/');
    const auto dot = output.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? output.substr(0, dot) : output;
    const std::string ext = hasExt ? output.substr(dot) : ".mp4";
    return stem + "." + std::to_string(index + 1) + ext;
}

}  // namespace zavhost
