#include "self_check.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>

#include <filesystem>
#include <iterator>
#include <system_error>

#include "host_platform.h"
#include "platform/platform.h"
#include "plugin/settings.h"
#include "plugin/settings_path.h"
#include "runtime_search.h"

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
            // Going through an unsigned 32-bit value keeps a negative HRESULT at eight digits:
            // 0x80070005 prints as 80070005, which with its terminator fits the buffer.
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
        if (mode == 0) return std::string("no working Media SDK software runtime was found (") + SoftwareRuntimeName() + ")";
        return "no Intel adapter with a working Media SDK driver was found";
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

// Meant for outcomes that ModeWorks rejects. An empty startStatus means the run ended before
// StartEncoding, so the reason is in r.error; otherwise the status is translated. A run that
// started without an error can fail only on its frame counts, e.g. "88 of 90 frames came out".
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
        // The error_code overload keeps a failed removal from throwing out of the destructor. An
        // empty path means no file was created.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(FsPath(path), ec);
    }
};

// One recording of the pattern with a temporary settings file holding
// `content`, in a fresh encoder, so that a description is that file's own.
ModeOutcome RecordWith(const PluginModule& plugin, const std::string& content, int mode, const RecordingSetup& setup) {
    ModeOutcome outcome;
    outcome.mode = mode;
    outcome.startOnly = setup.frames == 0;
    TempFile settings;
    if (!CreateTempFile(&settings.path, &outcome.result.error)) return outcome;
    {
        // Binary mode writes the content byte for byte, without line-end translation. The inner
        // block closes the file before Init reads it.
        std::ofstream file(FsPath(settings.path), std::ios::binary);
        file << content;
        // Flushing here brings a full disk or similar write error to light while it can still be
        // reported; the stream's destructor would drop it.
        if (!file.flush()) {
            outcome.result.error = "cannot write the temporary settings file " + settings.path;
            return outcome;
        }
    }
    std::string initPath;
    if (!BoundaryPath(settings.path, &initPath, &outcome.result.error)) return outcome;
    const PluginApi& api = plugin.Api();
    if (api.Init(initPath.c_str()) != S_OK) {
        // Uninit follows a failed Init too, so the next recording begins from the same state on
        // either path.
        api.Uninit();
        outcome.result.error = "Init failed";
        return outcome;
    }
    std::unique_ptr<FrameSource> source = MakePatternSource(setup.srcWidth, setup.srcHeight);
    // This replaces the whole result, so errors set earlier must return before it. The description
    // is fetched after the recording but before Uninit ends the session.
    outcome.result = Record(plugin, *source, setup);
    outcome.description = plugin.Stat(0);
    api.Uninit();
    return outcome;
}

// Returns a pointer into `outcomes`, which must outlive it. If modes 0 and 1 work and 2 fails, the
// answer is mode 1, whatever the order of the vector.
const ModeOutcome* BestMode(const std::vector<ModeOutcome>& outcomes) {
    // The plug-in's own default prefers Direct3D 11, then Direct3D 9, then
    // software; so does the advice.
    for (int preferred : {2, 1, 0}) {
        for (const ModeOutcome& o : outcomes)
            if (o.mode == preferred && ModeWorks(o)) return &o;
    }
    return nullptr;
}

// The settings file the plug-in reads when Init is given no path: the
// module's own path with ".cfg" as its extension.
std::string DefaultSettingsPath(const std::string& module) {
    std::error_code ec;
    const std::string full = Utf8Of(std::filesystem::absolute(FsPath(module), ec));
    // The 8 spare bytes hold ".cfg" and the terminator even when the module's name has no
    // extension to replace.
    std::vector<char> derived(full.size() + 8);
    if (!DeriveSettingsPath(full.c_str(), derived.data(), derived.size())) return std::string();
    return derived.data();
}

// Keeps the trailing separator, which LookForRuntimes expects: "C:\a\Zav.dll" gives "C:\a\". A
// bare name gives an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool ModeWorks(const ModeOutcome& o) {
    const RecordingResult& r = o.result;
    // Equal counts alone would let 0 of 0 frames pass, so an empty recording counts only when
    // startOnly says that none were asked for.
    return r.started && r.error.empty() && (o.startOnly || r.framesIn > 0) && r.framesOut == r.framesIn;
}

std::string FormatCheckTable(const std::vector<ModeOutcome>& outcomes) {
    std::string table;
    char line[512];
    // The column widths here must match those of the row format below, or the headings drift from
    // their values.
    std::snprintf(line, sizeof(line), "%-4s  %-12s  %-32s  %5s  %5s  %4s  %11s  %s\n", "mode", "start", "last status",
                  "in", "out", "key", "speed", "encoder");
    table += line;
    for (const ModeOutcome& o : outcomes) {
        const RecordingResult& r = o.result;
        char speed[32] = "-";
        // The test on seconds avoids a division by zero. 90 frames in 0.5 seconds print as "180.0
        // fps".
        if (r.started && r.seconds > 0) std::snprintf(speed, sizeof(speed), "%.1f fps", r.framesIn / r.seconds);
        std::snprintf(line, sizeof(line), "%-4d  %-12s  %-32s  %5ld  %5ld  %4ld  %11s  %s\n", o.mode,
                      ResultName(r).c_str(), r.startStatus.empty() ? "-" : r.startStatus.c_str(), r.framesIn,
                      r.framesOut, r.keyFrames, speed, o.description.empty() ? "-" : o.description.c_str());
        table += line;
    }
    return table;
}

std::string CheckVerdict(const std::vector<ModeOutcome>& outcomes) {
    const ModeOutcome* best = BestMode(outcomes);
    // Modes that fail for the same reason share one clause.
    std::vector<std::pair<std::string, std::string>> reasons;  // reason, the modes it names
    for (const ModeOutcome& o : outcomes) {
        if (ModeWorks(o)) continue;
        // Grouping goes by the finished text. If modes 1 and 2 both lack an adapter, they become
        // "D3DMode=1, 2: no Intel adapter with a Media SDK driver was found", while messages that
        // contain the mode's name stay apart.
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
    // BestMode picks software only after both hardware modes were passed over, so the reasons
    // collected here explain why they failed. With no failures recorded, the encoder's description
    // is given instead.
    if (best->mode == 0 && !reasons.empty()) return verdict + ": no hardware mode works (" + list + ").";
    return verdict + ": " + best->description + ".";
}

// Where a change of mode can be made: the dialog writes the file, which it
// cannot while the file is read-only.
std::string WhereToSet(const SettingsReport& settings) {
    if (!settings.readOnly) return "in the dialog or in " + settings.path;
    return "in " + settings.path + " once it can be written: it is read-only, so the dialog's OK cannot save it "
           "(clear Read-only in the file's Properties)";
}

std::string CheckAdvice(const SettingsReport& settings, const ModeOutcome& user,
                        const std::vector<ModeOutcome>& outcomes) {
    const std::string file = settings.path;
    if (settings.NeedsFix()) {
        std::string changes;
        for (const SettingFlag& f : settings.flags)
            if (f.severity == Severity::kFix) changes += (changes.empty() ? "" : "; ") + f.change;
        return "Change " + file + ": " + changes + ".";
    }
    const ModeOutcome* best = BestMode(outcomes);
    const std::string mode = "D3DMode=" + std::to_string(user.mode);
    if (ModeWorks(user)) {
        if (best && best->mode != 0 && user.mode == 0)
            return "Your settings work in software; D3DMode=" + std::to_string(best->mode) + " (" +
                   ModeName(best->mode) + ") works too and uses the hardware: " +
                   (settings.readOnly ? "set it " + WhereToSet(settings) : "choose it in the dialog or set it in " + file) +
                   ".";
        return "Nothing to change: your settings work (" + user.description + ").";
    }
    if (!best) return CheckVerdict(outcomes);
    const std::string why = Failure(user);
    if (best->mode == user.mode)
        return "Your settings fail (" + why + ") although " + mode +
               " works with the other settings at their defaults: set TargetUsage, TargetBitrate and AsyncDepth in " +
               file + " back to 4, 5000 and 4, then change one at a time.";
    return "Set D3DMode=" + std::to_string(best->mode) + " (" + ModeName(best->mode) + ") " + WhereToSet(settings) +
           ": your " + mode + " fails (" + why + ").";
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
    setup.rate = Known(o.fps) ? o.fps : Rational{30, 1};
    setup.fps = WholeFrameRate(setup.rate);
    setup.bytesPerPixel = o.bytesPerPixel;
    setup.frames = o.frames >= 0 ? o.frames : 3L * setup.fps;
    setup.progress = false;

    // The user's file, read as the plug-in reads it: from a temporary copy,
    // which is also what the recording uses, so the file itself is only read.
    std::error_code ec;
    const std::string path = o.settings.empty() ? DefaultSettingsPath(module)
                                                : Utf8Of(std::filesystem::absolute(FsPath(o.settings), ec));
    if (path.empty()) {
        std::fprintf(stderr, "zav-host: no settings path can be made from %s\n", module.c_str());
        return 1;
    }
    const bool found = std::filesystem::is_regular_file(FsPath(path), ec);
    std::string content;
    if (found) {
        std::ifstream file(FsPath(path), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "zav-host: cannot read the settings file %s\n", path.c_str());
            return 1;
        }
    } else if (std::filesystem::exists(FsPath(path), ec)) {
        std::fprintf(stderr, "zav-host: the settings path %s is not a file\n", path.c_str());
        return 1;
    }
    TempFile copy;
    std::string readerPath;
    if (!CreateTempFile(&copy.path, &error) || !BoundaryPath(copy.path, &readerPath, &error)) {
        std::fprintf(stderr, "zav-host: %s\n", error.c_str());
        return 1;
    }
    {
        std::ofstream file(FsPath(copy.path), std::ios::binary);
        file << content;
        if (!file.flush()) {
            std::fprintf(stderr, "zav-host: cannot write the temporary copy %s\n", copy.path.c_str());
            return 1;
        }
    }
    SettingsReport settings =
        InspectSettings(path, found, content, readerPath, zav::platform::ReadProfileInt, GetDefaultD3DMode(),
                        RecordedShape{setup.dstWidth, setup.dstHeight, setup.fps});
    settings.readOnly = found && IsReadOnlyFile(path);
    std::printf("%s\n", FormatSettingsReport(settings).c_str());
    std::fflush(stdout);

    const ModeOutcome user = RecordWith(plugin, content, settings.Value("D3DMode").value, setup);
    std::printf("With these settings (a temporary copy), %dx%d at %d fps:\n%s\n", setup.dstWidth, setup.dstHeight,
                setup.fps, FormatCheckTable({user}).c_str());
    std::fflush(stdout);

    std::vector<ModeOutcome> outcomes;
    for (int mode : SessionModes()) outcomes.push_back(RecordWith(plugin, "[AVC]\nD3DMode=" + std::to_string(mode) + "\n", mode, setup));
    std::printf("Each mode, with the other settings at their defaults:\n%s\n%s\n\n", FormatCheckTable(outcomes).c_str(),
                CheckVerdict(outcomes).c_str());
    std::printf("Runtime files, in the order the plug-in looks for them:\n%s\n",
                FormatRuntimeLookups(LookForRuntimes(FolderOf(Utf8Of(std::filesystem::absolute(FsPath(module), ec))),
                                                     SessionModes())).c_str());
    std::vector<DispatchLine> dispatch;
    if (ReadDispatchLines(&dispatch))
        std::printf("Registered runtimes (Software\\Intel\\MediaSDK\\Dispatch), as the plug-in reads them:\n%s\n",
                    FormatDispatchLines(dispatch).c_str());
    std::printf("%s\n", CheckAdvice(settings, user, outcomes).c_str());
    return ModeWorks(user) && !settings.NeedsFix() ? 0 : 1;
}

}  // namespace zavhost
