// zav-host: loads an encoder plug-in module and drives it as the capture
// server does, writing each recording to an MP4.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frame_source.h"
#include "host_options.h"
#include "plugin_module.h"
#include "recording.h"

namespace {

using namespace zavhost;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zav-host: %s\n", message.c_str());
    return 1;
}

void PrintSummary(const std::string& description, const RecordingResult& r, int fps, const std::string& path) {
    const double duration = r.framesOut > 0 ? static_cast<double>(r.framesOut) / fps : 0;
    const double kbps = duration > 0 ? r.bytes * 8.0 / duration / 1000.0 : 0;
    const double speed = r.seconds > 0 ? r.framesIn / r.seconds : 0;
    std::printf("encoder:    %s\n", description.c_str());
    std::printf("frames:     %ld in, %ld out, %ld key frames\n", r.framesIn, r.framesOut, r.keyFrames);
    std::printf("bytes:      %llu\n", static_cast<unsigned long long>(r.bytes));
    std::printf("bitrate:    %.1f kbit/s\n", kbps);
    std::printf("speed:      %.1f fps\n", speed);
    std::printf("output:     %s\n", path.c_str());
}

int Run(const HostOptions& o) {
    PluginModule plugin;
    std::string error;
    if (!plugin.Load(o.module, &error)) return Fail(error);
    const PluginApi& api = plugin.Api();

    // Probe the file once for its size and rate.
    FileInfo file;
    if (!o.input.empty() && !OpenFileSource(o.input, o.srcWidth, o.srcHeight, &file, &error)) return Fail(error);
    RecordingSetup setup{};
    setup.srcWidth = o.srcWidth ? o.srcWidth : (o.input.empty() ? 1280 : file.width);
    setup.srcHeight = o.srcHeight ? o.srcHeight : (o.input.empty() ? 720 : file.height);
    // 4:2:0 pictures have even sizes: an odd source is encoded one pixel smaller.
    setup.dstWidth = o.dstWidth ? o.dstWidth : std::max(2, setup.srcWidth & ~1);
    setup.dstHeight = o.dstHeight ? o.dstHeight : std::max(2, setup.srcHeight & ~1);
    setup.fps = o.fps ? o.fps : (file.fps > 0 ? file.fps : 30);
    setup.bytesPerPixel = o.bytesPerPixel;
    setup.frames = o.frames >= 0 ? o.frames : (o.input.empty() ? 10L * setup.fps : -1);
    setup.progress = isatty(STDOUT_FILENO) != 0;

    if (api.Init(o.settings.empty() ? nullptr : o.settings.c_str()) != S_OK) return Fail("Init failed");
    ENCODER_CAPS caps{};
    if (api.GetEncodersNum() < 1 || api.GetEncoderCaps(0, &caps) != S_OK) {
        api.Uninit();
        return Fail("the module offers no encoder");
    }
    int status = 0;
    for (int i = 0; i < o.recordings && status == 0; ++i) {
        std::unique_ptr<FrameSource> source = o.input.empty()
                                                  ? MakePatternSource(setup.srcWidth, setup.srcHeight)
                                                  : OpenFileSource(o.input, setup.srcWidth, setup.srcHeight,
                                                                   &file, &error);
        if (!source) {
            status = Fail(error);
            break;
        }
        setup.output = RecordingPath(o.output, i);
        setup.log = o.log.empty() ? std::string() : RecordingPath(o.log, i);
        const RecordingResult result = Record(plugin, *source, setup);
        if (!result.error.empty()) {
            status = Fail(result.error);
            break;
        }
        PrintSummary(plugin.Stat(0), result, setup.fps, setup.output);
    }
    api.Uninit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    zavhost::HostOptions options;
    bool help = false;
    std::string error;
    if (!zavhost::ParseOptions(argc, argv, &options, &help, &error)) {
        std::fprintf(stderr, "zav-host: %s\n%s", error.c_str(), zavhost::Usage());
        return 2;
    }
    if (help) {
        std::printf("%s", zavhost::Usage());
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
