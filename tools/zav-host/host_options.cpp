#include "host_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "host_platform.h"

namespace zavhost {
namespace {

// Needs exactly three conversions; the fourth, tail, is there to catch trailing text. "640x480"
// gives 3 and passes, while "640x480p" gives 4 and "640x" gives 2, and both fail. The outputs may
// be overwritten even when the result is false.
bool ParseSize(const char* text, int* w, int* h) {
    char x = 0;
    char tail = 0;
    return std::sscanf(text, "%d%c%d%c", w, &x, h, &tail) == 3 && (x == 'x' || x == 'X') && *w > 0 && *h > 0 &&
           *w <= 16384 && *h <= 16384;
}

bool ParseNumber(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Empty text needs its own test, because strtol then leaves end on the terminator as if all
    // had been read. "30fps" stops at "f" and is refused. A number too big for long comes back as
    // the nearest limit, which the range test refuses for the ranges used here.
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "rgb24"/"rgb32" or "bgr24"/"bgr32": 3 or 4 bytes a pixel.
bool ParsePixel(const std::string& text, const std::string& order, int* bytesPerPixel) {
    if (text == order + "24") *bytesPerPixel = 3;
    else if (text == order + "32") *bytesPerPixel = 4;
    else return false;
    return true;
}

std::string BadPixel(const char* option, const std::string& order, const char* text) {
    return std::string("bad ") + option + " " + text + " (" + order + "24 or " + order + "32)";
}

// Lets a caller store a message and return false in one statement.
bool Bad(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

}  // namespace

std::string Usage(bool videoFiles) {
    std::string text =
        "usage: zav-host [options]            record the built-in pattern or a file\n"
        "       zav-host --check [options]    check the settings file, try each hardware mode, say what to change\n"
        "  --module PATH      plug-in module to load (default: " + std::string(DefaultModuleName()) +
        " beside the host)\n"
        "  --settings PATH    settings file passed to Init (default: the module's own)\n"
        "  --raw FILE         encode raw frames: top-down rows of --src-size pixels, no padding\n"
        "  --raw-format bgr24|bgr32  bytes of each raw pixel: blue, green, red (and one unused)\n"
        "                     (default bgr24)\n";
    if (videoFiles) {
        text +=
            "  --input FILE       encode a video file\n"
            "  --output FILE      file to write: .h264 an H.264 elementary stream (Annex B), any other\n"
            "                     name an MP4; default out.mp4\n"
            "  --log FILE         time stamps handed in and out (default FILE.log beside an .h264)\n"
            "  --src-size WxH     size of the frames handed to the plug-in (default 1280x720, or the file's)\n"
            "  --size WxH         encoded size (default: the source size)\n"
            "  --fps RATE         frame rate of the pattern or raw frames: 25, 30000/1001 or 29.97\n"
            "                     (default 30); a file keeps its own times\n"
            "  --frames N         frames to encode (default 10 s of the pattern, or the whole file)\n";
    } else {
        text +=
            "  --output FILE      H.264 elementary stream to write (Annex B, .h264); default out.h264\n"
            "  --log FILE         time stamps handed in and out (default FILE.log)\n"
            "  --src-size WxH     size of the frames handed to the plug-in (default 1280x720)\n"
            "  --size WxH         encoded size (default: the source size)\n"
            "  --fps RATE         frame rate: 25, 30000/1001 or 29.97 (default 30)\n"
            "  --frames N         frames to encode (default 10 s of the pattern, or the whole raw file)\n";
    }
    text +=
        "  --format rgb24|rgb32  pixel format handed to the plug-in (default rgb32)\n"
        "  --recordings N     recordings in one plug-in life, written as FILE, FILE.2.ext, ...\n"
        "  --check            read the settings file (the module's own, or --settings) as the plug-in\n"
        "                     does, record 3 s of the pattern with it on a temporary copy, then in\n"
        "                     each D3D mode; print where each runtime was looked for, and what to change\n"
        "  --version          print the version\n"
        "  --help             print this text\n";
    return text;
}

bool ParseOptions(int argc, char** argv, HostOptions* o, Command* command, std::string* error) {
    static const option kOptions[] = {
        {"module", required_argument, nullptr, 'm'},   {"settings", required_argument, nullptr, 's'},
        {"input", required_argument, nullptr, 'i'},    {"output", required_argument, nullptr, 'o'},
        {"src-size", required_argument, nullptr, 'S'}, {"size", required_argument, nullptr, 'd'},
        {"fps", required_argument, nullptr, 'r'},      {"frames", required_argument, nullptr, 'n'},
        {"format", required_argument, nullptr, 'f'},   {"recordings", required_argument, nullptr, 'R'},
        {"log", required_argument, nullptr, 'l'},      {"raw", required_argument, nullptr, 'w'},
        {"raw-format", required_argument, nullptr, 'W'}, {"check", no_argument, nullptr, 'c'},
        {"version", no_argument, nullptr, 'v'},        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    *command = Command::Run;
    optind = 0;  // a full restart of the parser, so that it can run more than once
    opterr = 0;
    int c;
    long n = 0;
    std::set<int> given;
    while ((c = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
        given.insert(c);
        switch (c) {
            case 'm': o->module = optarg; break;
            case 's': o->settings = optarg; break;
            case 'i': o->input = optarg; break;
            case 'o': o->output = optarg; break;
            case 'l': o->log = optarg; break;
            case 'w': o->raw = optarg; break;
            case 'c': o->check = true; break;
            case 'S':
                if (!ParseSize(optarg, &o->srcWidth, &o->srcHeight))
                    return Bad(error, std::string("bad --src-size ") + optarg + " (WxH, 1..16384 each)");
                break;
            case 'd':
                if (!ParseSize(optarg, &o->dstWidth, &o->dstHeight))
                    return Bad(error, std::string("bad --size ") + optarg + " (WxH, 1..16384 each)");
                break;
            case 'r':
                if (!ParseFrameRate(optarg, &o->fps))
                    return Bad(error, std::string("bad --fps ") + optarg + " (1..240: 25, 30000/1001 or 29.97)");
                break;
            case 'n':
                if (!ParseNumber(optarg, 0, 100000000, &n))
                    return Bad(error, std::string("bad --frames ") + optarg + " (0..100000000)");
                o->frames = n;
                break;
            case 'R':
                if (!ParseNumber(optarg, 1, 100, &n))
                    return Bad(error, std::string("bad --recordings ") + optarg + " (1..100)");
                o->recordings = static_cast<int>(n);
                break;
            case 'f':
                if (!ParsePixel(optarg, "rgb", &o->bytesPerPixel)) return Bad(error, BadPixel("--format", "rgb", optarg));
                break;
            case 'W':
                if (!ParsePixel(optarg, "bgr", &o->rawBytesPerPixel))
                    return Bad(error, BadPixel("--raw-format", "bgr", optarg));
                break;
            case 'h': *command = Command::Help; return true;
            case 'v': *command = Command::Version; return true;
            case ':': return Bad(error, std::string(argv[optind - 1]) + " needs a value");
            default: return Bad(error, std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (optind < argc) return Bad(error, std::string("unexpected argument ") + argv[optind]);
    if (!o->raw.empty() && !o->input.empty()) return Bad(error, "--raw and --input exclude each other");
    if (!o->raw.empty() && o->srcWidth == 0) return Bad(error, "--raw needs --src-size, the size of its frames");
    if (given.count('W') && o->raw.empty()) return Bad(error, "--raw-format applies to --raw only");
    if (given.count('r') && !o->input.empty())
        return Bad(error, "--fps applies to the pattern and --raw: a video file keeps its own times");
    if (o->check) {
        for (int option : {'i', 'w', 'o', 'l', 'R'}) {
            if (given.count(option))
                return Bad(error, "--check records the built-in pattern and writes no files; it takes only "
                                  "--module, --settings, --src-size, --size, --fps, --frames and --format");
        }
    }
    return true;
}

// Clears the lowest bit, so 1281 becomes 1280; 1 would become 0 and is raised to 2.
int EvenSize(int size) { return std::max(2, size & ~1); }

bool CheckSettingsPath(const std::string& path, std::string* error) {
    // Counts UTF-8 bytes and leaves one of the 260 for the terminator.
    if (path.size() >= 260) return Bad(error, "the settings path is longer than the plug-in's 259 characters");
    namespace fs = std::filesystem;
    // With an error code these file system calls report trouble instead of throwing; a missing
    // file falls through to the folder check.
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(path), ec);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) return Bad(error, "the settings path " + path + " is not a file");
        // Opened only to prove that it can be read; it closes on return.
        std::ifstream file(FsPath(path));
        if (!file) return Bad(error, "cannot read the settings file " + path);
        return true;
    }
    // A new file is made by the plug-in's dialog; its folder must be there.
    fs::path folder = FsPath(path).parent_path();
    // A bare file name has no parent path and belongs to the current folder.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec))
        return Bad(error, "the settings file " + path + " cannot be made: its folder does not exist");
    return true;
}

// The index counts from zero while names count from one: index 1 turns "out.mp4" into "out.2.mp4".
std::string RecordingPath(const std::string& output, int index) {
    if (index == 0) return output;
    const auto slash = output.find_last_of("/\\");
    const auto dot = output.find_last_of('.');
    // A dot before the last separator belongs to a folder: "rec.d/out" has no extension, and index
    // 1 gives "rec.d/out.2".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? output.substr(0, dot) : output;
    const std::string ext = hasExt ? output.substr(dot) : "";
    return stem + "." + std::to_string(index + 1) + ext;
}

}  // namespace zavhost
