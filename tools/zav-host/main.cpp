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

// What the host changed on the way from the source to the plug-in, one line
// each, so that nothing is altered without a word.
struct Changes {
    std::string size;   // an odd picture cut or scaled to even
    std::string rate;   // the whole rate given as dwFrameRate
    std::string audio;  // streams left out
};

void PrintSummary(const std::string& description, const RecordingResult& r, const RecordingSetup& setup,
                  const Changes& changes) {
    // The span of the times handed back plus one frame: the recording's length.
    const Rational rate = Known(setup.rate) ? setup.rate : Rational{setup.fps, 1};
    const double frame = static_cast<double>(rate.den) / static_cast<double>(rate.num);
    const double duration = r.framesOut > 0 ? (r.lastUs - r.firstUs) / 1e6 + frame : 0;
    const double kbps = duration > 0 ? r.bytes * 8.0 / duration / 1000.0 : 0;
    const double speed = r.seconds > 0 ? r.framesIn / r.seconds : 0;
    std::printf("encoder:    %s\n", description.c_str());
    std::printf("started:    %s\n", r.startStatus.c_str());
    std::printf("size:       %dx%d to %dx%d%s\n", setup.srcWidth, setup.srcHeight, setup.dstWidth, setup.dstHeight,
                changes.size.c_str());
    std::printf("rate:       %s\n", changes.rate.c_str());
    if (!changes.audio.empty()) std::printf("audio:      %s\n", changes.audio.c_str());
    std::printf("frames:     %ld in, %ld out, %ld key frames\n", r.framesIn, r.framesOut, r.keyFrames);
    std::printf("duration:   %.6f s\n", duration);
    std::printf("bytes:      %llu\n", static_cast<unsigned long long>(r.bytes));
    if (r.emptyUnits > 0) std::printf("empty NAL:  %ld frames ended in an empty NAL unit, left out\n", r.emptyUnits);
    std::printf("bitrate:    %.1f kbit/s\n", kbps);
    std::printf("speed:      %.1f fps\n", speed);
    std::printf("output:     %s\n", setup.output.c_str());
    if (!setup.log.empty()) std::printf("times:      %s\n", setup.log.c_str());
}

std::unique_ptr<FrameSource> OpenSource(const HostOptions& o, const RecordingSetup& setup, int scaleWidth,
                                        int scaleHeight, FileInfo* file, std::string* error) {
    if (!o.raw.empty()) {
        long frames = 0;
        return OpenRawSource(o.raw, setup.srcWidth, setup.srcHeight, o.rawBytesPerPixel, &frames, error);
    }
    if (!o.input.empty())
        return OpenFileSource(o.input, scaleWidth, scaleHeight, setup.srcWidth, setup.srcHeight, file, error);
    return MakePatternSource(setup.srcWidth, setup.srcHeight);
}

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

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
    if (!o.input.empty() && !OpenFileSource(o.input, o.srcWidth, o.srcHeight, 0, 0, &file, &error)) return Fail(error);
    if (!o.raw.empty() && !OpenRawSource(o.raw, o.srcWidth, o.srcHeight, o.rawBytesPerPixel, &rawFrames, &error))
        return Fail(error);
    const bool pattern = o.input.empty() && o.raw.empty();
    RecordingSetup setup{};
    Changes changes;
    // The size the file's frames are converted to; what the plug-in gets
    // may be that cut by a column or a row.
    const int scaleWidth = o.srcWidth ? o.srcWidth : (pattern ? 1280 : file.width);
    const int scaleHeight = o.srcHeight ? o.srcHeight : (pattern ? 720 : file.height);
    setup.srcWidth = scaleWidth;
    setup.srcHeight = scaleHeight;
    const bool odd = (scaleWidth | scaleHeight) & 1;
    if (o.dstWidth) {
        setup.dstWidth = o.dstWidth;
        setup.dstHeight = o.dstHeight;
    } else if (!o.input.empty() && !o.srcWidth) {
        // A file at its own odd size loses its last column or row: every
        // other pixel stays as it was, none is resampled.
        setup.srcWidth = setup.dstWidth = EvenSize(scaleWidth);
        setup.srcHeight = setup.dstHeight = EvenSize(scaleHeight);
        if (odd)
            changes.size = " (the file's " + SizeText(scaleWidth, scaleHeight) + " is odd: its last " +
                           std::string(scaleWidth & 1 ? (scaleHeight & 1 ? "column and row were" : "column was")
                                                      : "row was") +
                           " cut, as 4:2:0 needs even sizes; --size " + SizeText(scaleWidth, scaleHeight) +
                           " keeps them)";
    } else {
        setup.dstWidth = EvenSize(scaleWidth);
        setup.dstHeight = EvenSize(scaleHeight);
        if (odd)
            changes.size = " (" + SizeText(scaleWidth, scaleHeight) +
                           " is odd: scaled to even, as 4:2:0 needs; --size " + SizeText(scaleWidth, scaleHeight) +
                           " keeps it)";
    }
    if (!o.input.empty()) {
        // A file keeps its own times; its rate only names the nearest
        // whole one for the plug-in and the container's nominal rate.
        setup.rate = Known(file.rate) ? file.rate : Rational{30, 1};
        setup.timeBase = Known(file.timeBase) ? file.timeBase : Rational{setup.rate.den, setup.rate.num};
    } else {
        setup.rate = Known(o.fps) ? o.fps : Rational{30, 1};
    }
    setup.fps = WholeFrameRate(setup.rate);
    changes.rate = FrameRateText(setup.rate) + (Known(file.rate) || o.input.empty() ? "" : " (the file names none)");
    if (setup.rate.den != 1)
        changes.rate += ": the plug-in was given the whole rate " + std::to_string(setup.fps) +
                        "; the times are the source's own";
    if (file.audioStreams > 0)
        changes.audio = "the file's " + std::to_string(file.audioStreams) + " audio stream" +
                        (file.audioStreams > 1 ? "s were" : " was") + " left out: the host records video only";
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
        std::unique_ptr<FrameSource> source = OpenSource(o, setup, scaleWidth, scaleHeight, &file, &error);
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
        PrintSummary(plugin.Stat(0), result, setup, changes);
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
