// A small Windows host for the end-to-end tests: loads Zav.dll by path,
// drives its exports in the capture server's order with the built-in
// pattern, and writes each recording as an H.264 elementary stream with a
// log of the time stamps in and out. Prints the same summary as zav-host.
#include <windows.h>

#include <zav/zav.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "annexb_file.h"
#include "frame_source.h"
#include "process_resources.h"

namespace {

// Defaults stand for options not given. A dstW of 0 means "as the source" and is replaced in
// Parse.
struct Options {
    std::string module, settings, output = "out.h264", log;
    int srcW = 320, srcH = 240, dstW = 0, dstH = 0, fps = 30, bytesPerPixel = 4, recordings = 1;
    long frames = 30;
    bool resources = false;
};

// Pointers to the module's exports, typed from the declarations in zav.h, so that a changed
// signature there reaches each call here. Null until Run resolves them.
struct Api {
#define E2E_ENTRY(name) decltype(&::name) name = nullptr;
    E2E_ENTRY(Init) E2E_ENTRY(Uninit) E2E_ENTRY(GetEncodersNum) E2E_ENTRY(GetEncoderCaps)
    E2E_ENTRY(GetEncoderStat) E2E_ENTRY(StartEncoding) E2E_ENTRY(Encode) E2E_ENTRY(StopEncoding)
    E2E_ENTRY(GetFrame) E2E_ENTRY(ReleaseFrame) E2E_ENTRY(GetHeader) E2E_ENTRY(GetHeaderSize)
#undef E2E_ENTRY
};

// Returns 2, so the exit code tells bad arguments from a failed run, which gives 1.
int Usage(const char* error) {
    std::fprintf(stderr,
                 "e2e_host: %s\nusage: e2e_host --module DLL [--settings CFG] [--src-size WxH] [--size WxH] "
                 "[--fps N] [--frames N] [--format rgb24|rgb32] [--recordings N] [--output F.h264] [--log F] "
                 "[--resources]\n",
                 error);
    return 2;
}

// Both numbers must be read and positive: "320x240" passes, "320" and "0x240" do not.
bool ParseSize(const char* text, int* w, int* h) { return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0; }

bool Parse(int argc, char** argv, Options* o, std::string* error) {
    auto fail = [&](const std::string& message) {
        *error = message;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        // The one option without a value, so it is handled before the next argument is demanded.
        if (k == "--resources") {
            o->resources = true;
            continue;
        }
        if (i + 1 >= argc) return fail("missing value for " + k);
        const char* v = argv[++i];
        bool ok = true;
        if (k == "--module") o->module = v;
        else if (k == "--settings") o->settings = v;
        else if (k == "--output") o->output = v;
        else if (k == "--log") o->log = v;
        else if (k == "--src-size") ok = ParseSize(v, &o->srcW, &o->srcH);
        else if (k == "--size") ok = ParseSize(v, &o->dstW, &o->dstH);
        else if (k == "--fps") ok = (o->fps = std::atoi(v)) > 0;
        else if (k == "--frames") ok = (o->frames = std::atol(v)) > 0;
        else if (k == "--recordings") ok = (o->recordings = std::atoi(v)) > 0;
        else if (k == "--format") {
            ok = std::strcmp(v, "rgb24") == 0 || std::strcmp(v, "rgb32") == 0;
            o->bytesPerPixel = std::strcmp(v, "rgb24") == 0 ? 3 : 4;
        } else return fail("unknown option " + k);
        if (!ok) return fail("bad value for " + k + ": " + v);
    }
    if (o->module.empty()) return fail("--module is required");
    // Done after the loop, so --src-size counts wherever it stands. A --size that was accepted is
    // positive, so 0 can only mean that none was given.
    if (o->dstW == 0) o->dstW = o->srcW, o->dstH = o->srcH;
    return true;
}

// "name.ext" for the first recording, "name.N.ext" for the later ones.
std::string RecordingPath(const std::string& path, int index) {
    if (index == 0) return path;
    // For index 1, "out.h264" becomes "out.2.h264", and "out" becomes "out.2".
    const std::size_t dot = path.find_last_of('.');
    const std::string n = "." + std::to_string(index + 1);
    return dot == std::string::npos ? path + n : path.substr(0, dot) + n + path.substr(dot);
}

// Asks the encoder for a line of text: type 0 gives the one printed as "encoder", type 1 the one
// put behind error messages. A refused query yields "?", so an error is still reported when its
// text cannot be had.
std::string Stat(const Api& api, uint32_t type) {
    char text[ZAV_TEXT_SIZE] = {};
    ENCODER_STAT stat = {};
    stat.dwType = type;
    stat.lpBuffer = text;
    stat.dwBufferSize = sizeof(text);
    return api.GetEncoderStat(0, &stat) == S_OK ? text : "?";
}

struct Totals {
    long in = 0, out = 0, keys = 0;
    unsigned long long bytes = 0;
};

// One recording from StartEncoding to the last frame. Run returns at the first failure, and the
// destructor then stops the encoder if it is still running and hands back remaining frames. It
// keeps references to the Api and Options, which must outlive it.
class Recording {
public:
    Recording(const Api& api, const Options& o, int index) : m_api(api), m_o(o), m_index(index) {}

    // The failure's text, or "" on success.
    std::string Run(Totals* t, double* seconds) {
        const std::string output = RecordingPath(m_o.output, m_index);
        if (!m_file.Open(output)) return "cannot write " + output;
        if (!m_o.log.empty()) {
            m_log.open(RecordingPath(m_o.log, m_index));
            if (!m_log) return "cannot write the log";
        }
        ENCODER_START_PARAMS params = {};
        params.dwSrcWidth = static_cast<uint32_t>(m_o.srcW);
        params.dwSrcHeight = static_cast<uint32_t>(m_o.srcH);
        params.dwDstWidth = static_cast<uint32_t>(m_o.dstW);
        params.dwDstHeight = static_cast<uint32_t>(m_o.dstH);
        params.dwFrameRate = static_cast<uint32_t>(m_o.fps);
        const HRESULT started = m_api.StartEncoding(0, &params);
        if (started != S_OK) {
            char text[64];
            std::snprintf(text, sizeof(text), "StartEncoding answered 0x%08lX: ", static_cast<unsigned long>(started));
            return text + Stat(m_api, 1);
        }
        // From here on an early return leaves stopping the encoder to the destructor.
        m_open = true;
        // The parameter sets must come first in the file, since a decoder needs them before the
        // first frame.
        std::vector<std::uint8_t> bytes;
        if (!e2ehost::AnnexBFromAvcC(m_api.GetHeader(0), m_api.GetHeaderSize(0), &bytes) || !m_file.Write(bytes))
            return "the stream header is not an avcC record";

        std::vector<std::uint8_t> bgr, dib;
        // The clock also covers drawing the pattern, packing and file writes, but not
        // StartEncoding.
        const auto begin = std::chrono::steady_clock::now();
        auto source = zavhost::MakePatternSource(m_o.srcW, m_o.srcH);
        for (long i = 0; i < m_o.frames; ++i) {
            source->Next(&bgr);
            zavhost::PackDib(bgr, m_o.srcW, m_o.srcH, m_o.bytesPerPixel, &dib);
            ENCODER_INPUT_FRAME frame = {};
            // Microseconds, multiplied before dividing so the rounding does not add up: at 30 fps
            // the frames get 0, 33333, 66666, 100000.
            frame.qwTimestamp = static_cast<uint64_t>(i) * 1000000 / static_cast<uint64_t>(m_o.fps);
            frame.dwFourCC = m_o.bytesPerPixel == 3 ? ZAV_FOURCC_RGB3 : ZAV_FOURCC_RGB4;
            frame.dwWidth = m_o.srcW;
            frame.dwHeight = m_o.srcH;
            frame.lpData = dib.data();
            if (m_log) m_log << "in " << frame.qwTimestamp << '\n';
            if (m_api.Encode(0, &frame) != S_OK) return "Encode failed: " + Stat(m_api, 1);
            ++t->in;
            const std::string error = Collect(t);
            if (!error.empty()) return error;
        }
        // Cleared before the call, so the destructor does not stop a second time even when
        // StopEncoding fails.
        m_open = false;
        if (m_api.StopEncoding(0) != S_OK) return "StopEncoding failed: " + Stat(m_api, 1);
        // Stopping can release frames the encoder still held back, so collect once more.
        const std::string error = Collect(t);
        if (!error.empty()) return error;
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Closing flushes the buffered bytes, so a full disk may show only here.
        return m_file.Close() ? "" : "cannot finish " + output;
    }

    ~Recording() {
        // Stop first, then drain: frames still waiting, including those that stopping brings out,
        // are released unread.
        if (m_open) m_api.StopEncoding(0);
        ENCODER_OUTPUT_FRAME out = {};
        while (m_api.GetFrame(0, &out) == S_OK) m_api.ReleaseFrame(0, &out);
    }

private:
    // Takes frames until GetFrame answers S_FALSE, which means that none is waiting; any other
    // code but S_OK is a failure.
    std::string Collect(Totals* t) {
        std::vector<std::uint8_t> bytes;
        for (;;) {
            ENCODER_OUTPUT_FRAME out = {};
            const HRESULT hr = m_api.GetFrame(0, &out);
            if (hr == S_FALSE) return "";
            if (hr != S_OK) return "GetFrame failed";
            // Converted into a separate buffer before ReleaseFrame, after which lpData is no
            // longer used. The result is judged only after the release, so a malformed frame is
            // handed back too.
            const bool converted = e2ehost::AnnexBFromLengthPrefixed(out.lpData, out.dwDataSize, &bytes);
            ++t->out;
            t->keys += out.bKeyFrame ? 1 : 0;
            t->bytes += out.dwDataSize;
            if (m_log) m_log << "out " << out.qwTimestamp << ' ' << (out.bKeyFrame ? 1 : 0) << '\n';
            if (m_api.ReleaseFrame(0, &out) != S_OK) return "ReleaseFrame failed";
            if (!converted) return "a frame's NAL lengths run past its payload";
            if (!m_file.Write(bytes)) return "cannot write the stream";
        }
    }

    const Api& m_api;
    const Options& m_o;
    int m_index;
    e2ehost::AnnexBFile m_file;
    std::ofstream m_log;
    bool m_open = false;
};

int Run(const Options& o) {
    // Measured before the module is loaded, so the figure includes none of it; printed only once
    // the exports are found.
    const e2ehost::ProcessResources before = e2ehost::MeasureProcess();
    HMODULE module = LoadLibraryA(o.module.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "e2e_host: cannot load %s (error %lu)\n", o.module.c_str(), GetLastError());
        return 1;
    }
    Api api;
    bool complete = true;
// Looks up one export by its own name and clears the flag when it is missing; all are tried before
// the check.
#define E2E_RESOLVE(name)                                                                                  \
    api.name = reinterpret_cast<decltype(api.name)>(reinterpret_cast<void*>(GetProcAddress(module, #name))); \
    complete = complete && api.name != nullptr;
    E2E_RESOLVE(Init) E2E_RESOLVE(Uninit) E2E_RESOLVE(GetEncodersNum) E2E_RESOLVE(GetEncoderCaps)
    E2E_RESOLVE(GetEncoderStat) E2E_RESOLVE(StartEncoding) E2E_RESOLVE(Encode) E2E_RESOLVE(StopEncoding)
    E2E_RESOLVE(GetFrame) E2E_RESOLVE(ReleaseFrame) E2E_RESOLVE(GetHeader) E2E_RESOLVE(GetHeaderSize)
#undef E2E_RESOLVE
    if (!complete) {
        std::fprintf(stderr, "e2e_host: %s lacks an export\n", o.module.c_str());
        return 1;
    }
    if (o.resources) std::printf("resources before Init: %s\n", e2ehost::Describe(before).c_str());
    if (api.Init(o.settings.empty() ? nullptr : o.settings.c_str()) != S_OK) {
        std::fprintf(stderr, "e2e_host: Init failed\n");
        return 1;
    }
    int status = 0;
    for (int i = 0; i < o.recordings && status == 0; ++i) {
        Totals t;
        double seconds = 0;
        std::string error;
        {
            // The inner scope runs the destructor's cleanup before the figures are printed and
            // before Uninit.
            Recording recording(api, o, i);
            error = recording.Run(&t, &seconds);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "e2e_host: %s\n", error.c_str());
            status = 1;
            break;
        }
        // Playing time, not elapsed time: 30 frames at 30 fps last 1 s, so 625000 bytes make
        // 5000.0 kbit/s. The speed below uses the clock instead.
        const double duration = static_cast<double>(t.out) / o.fps;
        std::printf("encoder:    %s\n", Stat(api, 0).c_str());
        std::printf("frames:     %ld in, %ld out, %ld key frames\n", t.in, t.out, t.keys);
        std::printf("bytes:      %llu\n", t.bytes);
        std::printf("bitrate:    %.1f kbit/s\n", duration > 0 ? t.bytes * 8.0 / duration / 1000.0 : 0.0);
        std::printf("speed:      %.1f fps\n", seconds > 0 ? t.in / seconds : 0.0);
        std::printf("output:     %s\n", RecordingPath(o.output, i).c_str());
        if (o.resources)
            std::printf("resources after recording %d: %s\n", i + 1, e2ehost::Describe(e2ehost::MeasureProcess()).c_str());
        std::fflush(stdout);
    }
    // Reached after a failed recording too, since the loop breaks and does not return.
    api.Uninit();
    // The module is still loaded, so its own share remains in this figure.
    if (o.resources) std::printf("resources after Uninit: %s\n", e2ehost::Describe(e2ehost::MeasureProcess()).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!Parse(argc, argv, &o, &error)) return Usage(error.c_str());
    return Run(o);
}
