// zav-host: loads an encoder plug-in module and drives it as the capture
// server does, writing each recording to a file; or checks which of the
// plug-in's modes work here.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "frame_source.h"
#include "host_options.h"
#include "host_platform.h"
#include "plugin_module.h"
#include "recording.h"
#include "self_check.h"
#include "stream_writer.h"
#include "zav_version.h"

namespace {

using namespace zavhost;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zav-host: %s\n", message.c_str());
    return 1;
}

void PrintSummary(const std::string& description, const RecordingResult& r, int fps, const RecordingSetup& setup) {
    const double duration = r.framesOut > 0 ? static_cast<double>(r.framesOut) / fps : 0;
    const double kbps = duration > 0 ? r.bytes * 8.0 / duration / 1000.0 : 0;
    const double speed = r.seconds > 0 ? r.framesIn / r.seconds : 0;
    std::printf("encoder:    %s\n", description.c_str());
    std::printf("started:    %s\n", r.startStatus.c_str());
    std::printf("frames:     %ld in, %ld out, %ld key frames\n", r.framesIn, r.framesOut, r.keyFrames);
    std::printf("bytes:      %llu\n", static_cast<unsigned long long>(r.bytes));
    if (r.emptyUnits > 0) std::printf("empty NAL:  %ld frames ended in an empty NAL unit, left out\n", r.emptyUnits);
    std::printf("bitrate:    %.1f kbit/s\n", kbps);
    std::printf("speed:      %.1f fps\n", speed);
    std::printf("output:     %s\n", setup.output.c_str());
    if (!setup.log.empty()) std::printf("times:      %s\n", setup.log.c_str());
}

std::unique_ptr<FrameSource> OpenSource(const HostOptions& o, const RecordingSetup& setup, FileInfo* file,
                                        std::string* error) {
    if (!o.raw.empty()) {
        long frames = 0;
        return OpenRawSource(o.raw, setup.srcWidth, setup.srcHeight, o.rawBytesPerPixel, &frames, error);
    }
    if (!o.input.empty()) return OpenFileSource(o.input, setup.srcWidth, setup.srcHeight, file, error);
    return MakePatternSource(setup.srcWidth, setup.srcHeight);
}

int Run(const HostOptions& o, const std::string& module) {
    std::string error;
    // The Windows profile functions look for a bare or relative name in
    // the Windows folder, not the current one: the plug-in gets a full path.
    std::error_code ec;
    const std::string settings = o.settings.empty() ? std::string() : Utf8Of(std::filesystem::absolute(FsPath(o.settings), ec));
    if (!settings.empty() && !CheckSettingsPath(settings, &error)) return Fail(error);
    std::string initPath;
    if (!settings.empty() && !BoundaryPath(settings, &initPath, &error)) return Fail(error);
    const std::string output = o.output.empty() ? DefaultOutputName() : o.output;
    // A writer up front, so that a file this build cannot write is refused
    // before the plug-in is loaded.
    if (!MakeStreamWriter(output, &error)) return Fail(error);

    PluginModule plugin;
    if (!plugin.Load(module, &error)) return Fail(error);
    const PluginApi& api = plugin.Api();

    // Probe the source once for its size, rate and length.
    FileInfo file;
    long rawFrames = -1;
    if (!o.input.empty() && !OpenFileSource(o.input, o.srcWidth, o.srcHeight, &file, &error)) return Fail(error);
    if (!o.raw.empty() && !OpenRawSource(o.raw, o.srcWidth, o.srcHeight, o.rawBytesPerPixel, &rawFrames, &error))
        return Fail(error);
    const bool pattern = o.input.empty() && o.raw.empty();
    RecordingSetup setup{};
    setup.srcWidth = o.srcWidth ? o.srcWidth : (pattern ? 1280 : file.width);
    setup.srcHeight = o.srcHeight ? o.srcHeight : (pattern ? 720 : file.height);
    setup.dstWidth = o.dstWidth ? o.dstWidth : EvenSize(setup.srcWidth);
    setup.dstHeight = o.dstHeight ? o.dstHeight : EvenSize(setup.srcHeight);
    setup.fps = o.fps ? o.fps : (file.fps > 0 ? file.fps : 30);
    setup.bytesPerPixel = o.bytesPerPixel;
    setup.frames = o.frames >= 0 ? o.frames : (pattern ? 10L * setup.fps : -1);
    // A raw file's length is known, so progress can show the whole.
    if (rawFrames >= 0) setup.frames = setup.frames >= 0 ? std::min(setup.frames, rawFrames) : rawFrames;
    setup.progress = StdoutIsTerminal();

    if (api.Init(settings.empty() ? nullptr : initPath.c_str()) != S_OK) return Fail("Init failed");
    ENCODER_CAPS caps{};
    if (api.GetEncodersNum() < 1 || api.GetEncoderCaps(0, &caps) != S_OK) {
        api.Uninit();
        return Fail("the module offers no encoder");
    }
    int status = 0;
    for (int i = 0; i < o.recordings && status == 0; ++i) {
        std::unique_ptr<FrameSource> source = OpenSource(o, setup, &file, &error);
        if (!source) {
            status = Fail(error);
            break;
        }
        setup.output = RecordingPath(output, i);
        // An elementary stream has no time stamps of its own: they go beside it.
        if (!o.log.empty()) setup.log = RecordingPath(o.log, i);
        else setup.log = IsElementaryStream(setup.output) ? setup.output + ".log" : std::string();
        const RecordingResult result = Record(plugin, *source, setup);
        if (!result.error.empty()) {
            status = Fail(result.error);
            break;
        }
        PrintSummary(plugin.Stat(0), result, setup.fps, setup);
    }
    api.Uninit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    zavhost::Utf8Console console;
    std::vector<std::string> args = zavhost::CommandLine(argc, argv);
    std::vector<char*> argPointers;
    for (std::string& arg : args) argPointers.push_back(&arg[0]);
    argPointers.push_back(nullptr);
    zavhost::HostOptions options;
    zavhost::Command command = zavhost::Command::Run;
    std::string error;
    const std::string usage = zavhost::Usage(zavhost::HasVideoFiles());
    if (!zavhost::ParseOptions(static_cast<int>(args.size()), argPointers.data(), &options, &command, &error)) {
        std::fprintf(stderr, "zav-host: %s\n%s", error.c_str(), usage.c_str());
        return 2;
    }
    if (command == zavhost::Command::Help) {
        std::printf("%s", usage.c_str());
        return 0;
    }
    if (command == zavhost::Command::Version) {
        std::printf("zav-host %s\n", ZAV_VERSION_STRING);
        return 0;
    }
    const std::string module =
        options.module.empty() ? zavhost::OwnFolder() + zavhost::DefaultModuleName() : options.module;
    try {
        if (options.check) return zavhost::RunSelfCheck(options, module);
        const int status = Run(options, module);
        // Last, once the module is unloaded: whatever ends the process badly
        // after this line happens in the process's own exit, not in Zav.
        if (status == 0) std::printf("finished:   the module unloaded\n");
        std::fflush(stdout);
        return status;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
