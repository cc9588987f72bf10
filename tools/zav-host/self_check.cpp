#include "self_check.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>

#include "host_platform.h"

namespace zavhost {
namespace {

const char* ModeName(int mode) {
    switch (mode) {
        case 0: return "software";
        case 1: return "Direct3D 9";
        case 2: return "Direct3D 11";
        default: return "unknown mode";
    }
}

std::string ResultName(const RecordingResult& r) {
    if (r.startStatus.empty()) return "-";  // the recording ended before StartEncoding
    switch (r.startResult) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE";
        case E_FAIL: return "E_FAIL";
        case E_POINTER: return "E_POINTER";
        case E_INVALIDARG: return "E_INVALIDARG";
        case E_UNEXPECTED: return "E_UNEXPECTED";
        default: {
            char hex[16];
            const auto bits = static_cast<std::uint32_t>(r.startResult);
            std::snprintf(hex, sizeof(hex), "%08X", static_cast<unsigned>(bits));
            return hex;
        }
    }
}

// What a failed start's status says is missing. The statuses are those the
// plug-in's session start gives for each step.
std::string StartFailure(int mode, const std::string& status) {
    // MFXInit's answer when no implementation library can be loaded, or the
    // implementation refuses the adapter: a hardware session needs an Intel
    // adapter whose driver ships the SDK's runtime.
    if (status == "MFX_ERR_UNSUPPORTED") {
        if (mode == 0) return std::string("no Media SDK software runtime was found (") + SoftwareRuntimeName() + ")";
        return "no Intel adapter with a Media SDK driver was found";
    }
    // Making the Direct3D device or its device manager failed.
    if (status == "MFX_ERR_DEVICE_FAILED" || status == "MFX_ERR_NULL_PTR" || status == "MFX_ERR_UNDEFINED_BEHAVIOR")
        return std::string(ModeName(mode)) + " is unavailable (" + status + ")";
    // The allocator could not make or lock the surfaces of the pools; in the
    // hardware modes these are Direct3D video surfaces.
    if (status == "MFX_ERR_MEMORY_ALLOC" || status == "MFX_ERR_LOCK_MEMORY") {
        if (mode == 0) return "the system could not provide the frame memory (" + status + ")";
        return std::string(ModeName(mode)) + " cannot make the video surfaces (" + status + ")";
    }
    return "the runtime refused the session (" + status + ")";
}

std::string Failure(const ModeOutcome& o) {
    const RecordingResult& r = o.result;
    if (!r.started) return r.startStatus.empty() ? r.error : StartFailure(o.mode, r.startStatus);
    if (!r.error.empty()) return "encoding failed: " + r.error;
    return std::to_string(r.framesOut) + " of " + std::to_string(r.framesIn) + " frames came out";
}

// Removes its file when it goes, so that no settings file is left behind.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

ModeOutcome CheckMode(const PluginModule& plugin, int mode, const RecordingSetup& setup) {
    ModeOutcome outcome;
    outcome.mode = mode;
    TempFile settings;
    if (!CreateTempFile(&settings.path, &outcome.result.error)) return outcome;
    {
        std::ofstream file(settings.path);
        file << "[AVC]\nD3DMode=" << mode << "\n";
        if (!file.flush()) {
            outcome.result.error = "cannot write the temporary settings file " + settings.path;
            return outcome;
        }
    }
    const PluginApi& api = plugin.Api();
    // A fresh encoder for each mode, so that a description is that mode's own.
    if (api.Init(settings.path.c_str()) != S_OK) {
        api.Uninit();
        outcome.result.error = "Init failed";
        return outcome;
    }
    std::unique_ptr<FrameSource> source = MakePatternSource(setup.srcWidth, setup.srcHeight);
    outcome.result = Record(plugin, *source, setup);
    outcome.description = plugin.Stat(0);
    api.Uninit();
    return outcome;
}

}  // namespace

bool ModeWorks(const ModeOutcome& o) {
    const RecordingResult& r = o.result;
    return r.started && r.error.empty() && r.framesIn > 0 && r.framesOut == r.framesIn;
}

std::string FormatCheckTable(const std::vector<ModeOutcome>& outcomes) {
    std::string table;
    char line[512];
    std::snprintf(line, sizeof(line), "%-4s  %-12s  %-32s  %5s  %5s  %4s  %11s  %s\n", "mode", "start", "last status",
                  "in", "out", "key", "speed", "encoder");
    table += line;
    for (const ModeOutcome& o : outcomes) {
        const RecordingResult& r = o.result;
        char speed[32] = "-";
        if (r.started && r.seconds > 0) std::snprintf(speed, sizeof(speed), "%.1f fps", r.framesIn / r.seconds);
        std::snprintf(line, sizeof(line), "%-4d  %-12s  %-32s  %5ld  %5ld  %4ld  %11s  %s\n", o.mode,
                      ResultName(r).c_str(), r.startStatus.empty() ? "-" : r.startStatus.c_str(), r.framesIn,
                      r.framesOut, r.keyFrames, speed, o.description.empty() ? "-" : o.description.c_str());
        table += line;
    }
    return table;
}

std::string CheckVerdict(const std::vector<ModeOutcome>& outcomes) {
    // The plug-in's own default prefers Direct3D 11, then Direct3D 9, then
    // software; so does the advice.
    const ModeOutcome* best = nullptr;
    for (int preferred : {2, 1, 0}) {
        for (const ModeOutcome& o : outcomes)
            if (!best && o.mode == preferred && ModeWorks(o)) best = &o;
    }
    // Modes that fail for the same reason share one clause.
    std::vector<std::pair<std::string, std::string>> reasons;  // reason, the modes it names
    for (const ModeOutcome& o : outcomes) {
        if (ModeWorks(o)) continue;
        const std::string reason = Failure(o);
        auto same = reasons.begin();
        while (same != reasons.end() && same->first != reason) ++same;
        if (same == reasons.end()) reasons.emplace_back(reason, "D3DMode=" + std::to_string(o.mode));
        else same->second += ", " + std::to_string(o.mode);
    }
    std::string list;
    for (std::size_t i = 0; i < reasons.size(); ++i)
        list += (i ? "; " : "") + reasons[i].second + ": " + reasons[i].first;
    if (!best) return "No mode works: " + list + ".";
    std::string verdict = "Use D3DMode=" + std::to_string(best->mode) + " (" + ModeName(best->mode) + ")";
    if (best->mode == 0 && !reasons.empty()) return verdict + ": no hardware mode works (" + list + ").";
    return verdict + ": " + best->description + ".";
}

int RunSelfCheck(const HostOptions& o, const std::string& module) {
    PluginModule plugin;
    std::string error;
    if (!plugin.Load(module, &error)) {
        std::fprintf(stderr, "zav-host: %s\n", error.c_str());
        return 1;
    }
    RecordingSetup setup{};
    setup.srcWidth = o.srcWidth ? o.srcWidth : 320;
    setup.srcHeight = o.srcHeight ? o.srcHeight : 240;
    setup.dstWidth = o.dstWidth ? o.dstWidth : EvenSize(setup.srcWidth);
    setup.dstHeight = o.dstHeight ? o.dstHeight : EvenSize(setup.srcHeight);
    setup.fps = o.fps ? o.fps : 30;
    setup.bytesPerPixel = o.bytesPerPixel;
    setup.frames = o.frames >= 0 ? o.frames : 3L * setup.fps;
    setup.progress = false;
    std::vector<ModeOutcome> outcomes;
    for (int mode : SessionModes()) outcomes.push_back(CheckMode(plugin, mode, setup));
    std::printf("%s\n%s\n", FormatCheckTable(outcomes).c_str(), CheckVerdict(outcomes).c_str());
    for (const ModeOutcome& outcome : outcomes)
        if (ModeWorks(outcome)) return 0;
    return 1;
}

}  // namespace zavhost
