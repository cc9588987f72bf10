// The host of the soak and the failed-start checks: drives Zav.dll as the
// capture server does, recording after recording with the built-in
// pattern, and reports after each recording what the process holds. It
// keeps no stream; each frame's NAL lengths are still checked.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "annexb.h"
#include "frame_source.h"
#include "plugin_module.h"
#include "process_resources.h"

namespace {

struct Options {
    std::string module, settings;
    int width = 320, height = 240, fps = 30, recordings = 1;
    long frames = 30;
    bool keepGoing = false;     // a failed recording does not end the run
    bool holdRuntimes = false;  // keep the runtime libraries beside the host loaded
};

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--keep-going") o->keepGoing = true;
        else if (k == "--hold-runtimes") o->holdRuntimes = true;
        else if (i + 1 >= argc) return false;
        else if (k == "--module") o->module = argv[++i];
        else if (k == "--settings") o->settings = argv[++i];
        else if (k == "--src-size") {
            if (std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2) return false;
        } else if (k == "--fps") o->fps = std::atoi(argv[++i]);
        else if (k == "--frames") o->frames = std::atol(argv[++i]);
        else if (k == "--recordings") o->recordings = std::atoi(argv[++i]);
        else return false;
    }
    return !o->module.empty() && o->width > 0 && o->height > 0 && o->fps > 0 && o->frames > 0 && o->recordings > 0;
}

// Every load of a DLL linked statically with mingw's thread library leaves
// two handles behind under Wine when it is unloaded again, the stand-in
// runtime's included. The soak keeps the runtimes loaded, so the binding's
// load and free per session only count references and what grows is Zav.dll's.
void HoldRuntimes() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    for (const char* name : {"libmfxsw32.dll", "libmfxhw32.dll", "libmfx32-gen.dll"}) LoadLibraryA((folder + name).c_str());
}

struct Counts {
    long in = 0, out = 0, keys = 0;
};

// Takes every waiting frame; the first fault's text, or "".
std::string Collect(const zavhost::PluginApi& api, Counts* c) {
    std::vector<std::uint8_t> annexB;
    std::string error;
    for (;;) {
        ENCODER_OUTPUT_FRAME out = {};
        const HRESULT hr = api.GetFrame(0, &out);
        if (hr == S_FALSE) return "";
        if (hr != S_OK) return "GetFrame failed";
        annexB.clear();
        const bool whole = zavhost::AppendAnnexBFrame(out.lpData, out.dwDataSize, 4, &annexB, &error);
        ++c->out;
        c->keys += out.bKeyFrame ? 1 : 0;
        if (api.ReleaseFrame(0, &out) != S_OK) return "ReleaseFrame failed";
        if (!whole) return error;
    }
}

std::string Record(const zavhost::PluginModule& plugin, const Options& o, Counts* c) {
    const zavhost::PluginApi& api = plugin.Api();
    ENCODER_START_PARAMS params = {};
    params.dwSrcWidth = params.dwDstWidth = static_cast<uint32_t>(o.width);
    params.dwSrcHeight = params.dwDstHeight = static_cast<uint32_t>(o.height);
    params.dwFrameRate = static_cast<uint32_t>(o.fps);
    const HRESULT started = api.StartEncoding(0, &params);
    if (started != S_OK) {
        char text[64];
        std::snprintf(text, sizeof(text), "StartEncoding answered 0x%08lX: ", static_cast<unsigned long>(started));
        return text + plugin.Stat(1);
    }
    std::string error;
    auto source = zavhost::MakePatternSource(o.width, o.height);
    std::vector<std::uint8_t> bgr, dib;
    std::int64_t index = 0;
    for (long i = 0; i < o.frames && error.empty(); ++i) {
        source->Next(&bgr, &index);
        zavhost::PackDib(bgr, o.width, o.height, 4, &dib);
        ENCODER_INPUT_FRAME frame = {};
        frame.qwTimestamp = static_cast<uint64_t>(i) * 1000000 / static_cast<uint64_t>(o.fps);
        frame.dwFourCC = ZAV_FOURCC_RGB4;
        frame.dwWidth = o.width;
        frame.dwHeight = o.height;
        frame.lpData = dib.data();
        if (api.Encode(0, &frame) != S_OK) {
            error = "Encode failed: " + plugin.Stat(1);
            break;
        }
        ++c->in;
        error = Collect(api, c);
    }
    if (api.StopEncoding(0) != S_OK && error.empty()) error = "StopEncoding failed: " + plugin.Stat(1);
    if (error.empty()) error = Collect(api, c);
    ENCODER_OUTPUT_FRAME out = {};
    while (api.GetFrame(0, &out) == S_OK) api.ReleaseFrame(0, &out);
    return error;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: resource_host --module DLL [--settings CFG] [--src-size WxH] [--fps N] [--frames N] "
                     "[--recordings N] [--keep-going] [--hold-runtimes]\n");
        return 2;
    }
    if (o.holdRuntimes) HoldRuntimes();
    std::printf("resources before Init: %s\n", e2ehost::Describe(e2ehost::MeasureProcess()).c_str());
    zavhost::PluginModule plugin;
    std::string error;
    if (!plugin.Load(o.module, &error) ||
        plugin.Api().Init(o.settings.empty() ? nullptr : o.settings.c_str()) != S_OK) {
        std::fprintf(stderr, "resource_host: %s\n", error.empty() ? "Init failed" : error.c_str());
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < o.recordings; ++i) {
        Counts c;
        error = Record(plugin, o, &c);
        if (error.empty()) {
            std::printf("encoder:    %s\n", plugin.Stat(0).c_str());
            std::printf("frames:     %ld in, %ld out, %ld key frames\n", c.in, c.out, c.keys);
        } else {
            std::fprintf(stderr, "resource_host: %s\n", error.c_str());
            std::fflush(stderr);
            ++failures;
        }
        std::printf("resources after recording %d: %s\n", i + 1, e2ehost::Describe(e2ehost::MeasureProcess()).c_str());
        std::fflush(stdout);
        if (!error.empty() && !o.keepGoing) break;
    }
    plugin.Api().Uninit();
    std::printf("resources after Uninit: %s\n", e2ehost::Describe(e2ehost::MeasureProcess()).c_str());
    return failures == 0 ? 0 : 1;
}
