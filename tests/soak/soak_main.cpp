// Many recordings in one plug-in life, as a capture server makes them over
// days: async depths and pixel formats alternate, every recording is
// decoded and its frames matched to the input, and the resident memory of
// the process is reported and must stay flat once the first recordings
// have warmed everything up. Leaks are LeakSanitizer's (or valgrind's) to
// find at exit, after Uninit.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "plugin_module.h"
#include "stream_check.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own figure; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {
namespace {

struct Options {
    std::string module;
    std::string folder;
    int recordings = 100;
    int frames = 300;
    int width = 160;
    int height = 120;
    int fps = 30;
    long maxGrowthKb = -1;      // resident growth allowed from the first checkpoint on; -1: only report
    long maxHeapGrowthKb = -1;  // the same for the heap in use
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--module") o->module = value;
        else if (key == "--folder") o->folder = value;
        else if (key == "--recordings") o->recordings = std::atoi(value);
        else if (key == "--frames") o->frames = std::atoi(value);
        else if (key == "--max-growth-kb") o->maxGrowthKb = std::atol(value);
        else if (key == "--max-heap-growth-kb") o->maxHeapGrowthKb = std::atol(value);
        else return false;
    }
    // atoi gives 0 for text that is no number, so a bad count is refused here like a missing path.
    // Record relies on frames being above 0.
    return !o->module.empty() && !o->folder.empty() && o->recordings > 0 && o->frames > 0;
}

// The second field of statm is the resident size in pages: with 4096-byte pages, 2500 of them give
// 2500 * 4 = 10000 kB. A failed read gives 0.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the process's allocator has handed out and not had back: unlike the
// resident figure, it does not move with fragmentation or caches.
long HeapInUseKb() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer puts its own allocator in place of malloc, so glibc's counters would not show
    // what the process holds.
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return static_cast<long>(mallinfo2().uordblks / 1024);
#endif
}

// The stream closes on return, so the whole text is in the file before Record starts the encoder.
void WriteSettings(const std::string& path, int asyncDepth) {
    std::ofstream file(path, std::ios::trunc);
    file << "[AVC]\nD3DMode=0\nTargetUsage=7\nTargetBitrate=600\nAsyncDepth=" << asyncDepth << "\n";
}

// A moving pattern, bottom-up rows padded to 4 bytes as the host sends them.
void FillFrame(std::vector<uint8_t>* pixels, int width, int height, int bytesPerPixel, int n) {
    // Rounds up to a multiple of 4: 162 pixels of 3 bytes are 486, stored as 488. The default
    // width of 160 needs no padding in either format (480 and 640).
    const size_t row = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    pixels->assign(row * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = pixels->data() + row * y;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = line + x * bytesPerPixel;
            // The casts wrap at 256 (x = 100, n = 30 gives 290, stored as 34). Since n enters each
            // channel, consecutive frames differ.
            p[0] = static_cast<uint8_t>(x * 2 + n * 3);
            p[1] = static_cast<uint8_t>(y * 2 + n);
            p[2] = static_cast<uint8_t>((x + y) ^ n);
        }
    }
}

// Time stamps are expected back after a trip through 90 kHz ticks. Each division rounds down, so
// the expected value must lose the same microseconds: frame 1 at 30 fps goes in as 33333, becomes
// 2999 ticks and comes back as 33322. Multiplying before dividing matters, as the other order
// would drop whole seconds' fractions.
uint64_t ThroughTheClock(uint64_t us) { return us * 90000 / 1000000 * 1000000 / 90000; }

// Takes frames until S_FALSE says none is ready, and gives each back before asking for the next.
// The result is false only when a call failed, not when there was nothing to fetch.
bool Fetch(const zavhost::PluginApi& api, std::vector<EncodedFrame>* out) {
    for (;;) {
        ENCODER_OUTPUT_FRAME f{};
        const HRESULT hr = api.GetFrame(0, &f);
        if (hr == S_FALSE) return true;
        if (hr != S_OK) return false;
        EncodedFrame e;
        // Copied before ReleaseFrame, because the data lies in the plug-in's memory and must not
        // be read after the frame is given back.
        e.payload.assign(f.lpData, f.lpData + f.dwDataSize);
        e.timestamp = f.qwTimestamp;
        e.keyFrame = f.bKeyFrame != 0;
        out->push_back(std::move(e));
        if (api.ReleaseFrame(0, &f) != S_OK) return false;
    }
}

// One recording in the host's order; an empty string when it was right.
std::string Record(const zavhost::PluginModule& plugin, const Options& o, bool rgb24,
                   uint64_t* bytesOut) {
    const zavhost::PluginApi& api = plugin.Api();
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = static_cast<uint32_t>(o.width);
    params.dwSrcHeight = params.dwDstHeight = static_cast<uint32_t>(o.height);
    params.dwFrameRate = static_cast<uint32_t>(o.fps);
    if (api.StartEncoding(0, &params) != S_OK) return "StartEncoding failed: " + plugin.Stat(1);
    const uint8_t* h = api.GetHeader(0);
    // Copied while the session is open, since the pointer leads into the plug-in's memory and the
    // decoder check needs the bytes after the stop.
    std::vector<uint8_t> header(h, h + api.GetHeaderSize(0));

    std::vector<EncodedFrame> frames;
    std::vector<uint8_t> pixels;
    const int bytesPerPixel = rgb24 ? 3 : 4;
    // Stamps that went in and have not been matched yet. A multiset keeps equal stamps as separate
    // entries, and the loop below erases one entry per frame, so a frame handed out twice is not
    // found the second time.
    std::multiset<uint64_t> expected;
    for (int n = 0; n < o.frames; ++n) {
        FillFrame(&pixels, o.width, o.height, bytesPerPixel, n);
        ENCODER_INPUT_FRAME in{};
        in.qwTimestamp = static_cast<uint64_t>(n) * 1000000 / o.fps;
        in.dwFourCC = rgb24 ? ZAV_FOURCC_RGB3 : ZAV_FOURCC_RGB4;
        in.dwWidth = o.width;
        in.dwHeight = o.height;
        in.lpData = pixels.data();
        expected.insert(ThroughTheClock(in.qwTimestamp));
        if (api.Encode(0, &in) != S_OK) return "Encode of frame " + std::to_string(n) + " failed: " + plugin.Stat(1);
        if (!Fetch(api, &frames)) return "GetFrame/ReleaseFrame failed";
    }
    if (api.StopEncoding(0) != S_OK) return "StopEncoding failed: " + plugin.Stat(1);
    // The stop can finish frames that were still in the encoder during the last Fetch, so the rest
    // is collected here before anything is counted.
    if (!Fetch(api, &frames)) return "GetFrame/ReleaseFrame failed after the stop";

    // This has to come first: as frames is above 0, equal counts make front() valid, and they also
    // mean that no expected stamp is left over once the loop below has passed.
    if (static_cast<int>(frames.size()) != o.frames)
        return std::to_string(frames.size()) + " frames came back for " + std::to_string(o.frames);
    if (!frames.front().keyFrame) return "the first frame is not a key frame";
    int keyFrames = 0;
    for (const EncodedFrame& f : frames) {
        keyFrames += f.keyFrame ? 1 : 0;
        *bytesOut += f.payload.size();
        auto it = expected.find(f.timestamp);
        if (it == expected.end()) return "a frame with time stamp " + std::to_string(f.timestamp) + " never went in";
        expected.erase(it);
    }
    // One key frame a second at least: the GOP is one second long.
    if (keyFrames < o.frames / o.fps) return "only " + std::to_string(keyFrames) + " key frames";
    const DecodeResult decoded = DecodeRecording(header, frames);
    if (!decoded.error.empty()) return decoded.error;
    if (decoded.pictures != o.frames)
        return "decoded " + std::to_string(decoded.pictures) + " pictures of " + std::to_string(o.frames);
    if (decoded.width != o.width || decoded.height != o.height) return "decoded pictures of the wrong size";
    return "";
}

int Run(const Options& o) {
    zavhost::PluginModule plugin;
    std::string error;
    if (!plugin.Load(o.module, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const zavhost::PluginApi& api = plugin.Api();
    const std::string settings = o.folder + "/soak.cfg";
    if (api.Init(settings.c_str()) != S_OK) {
        std::fprintf(stderr, "Init failed\n");
        return 1;
    }
    long firstCheckpointKb = -1, lastKb = 0, firstHeapKb = -1, lastHeapKb = 0;
    uint64_t bytes = 0;
    int failures = 0;
    for (int r = 1; r <= o.recordings; ++r) {
        // Every combination of depth and format comes round every 4 recordings.
        const int depth = r % 2 == 1 ? 4 : 1;
        // Halving r shifts the format against the depth. Recordings 1 to 4 are depth 4 with RGB4,
        // 1 with RGB3, 4 with RGB3 and 1 with RGB4; with r % 2 for both, two of these pairs would
        // never run.
        const bool rgb24 = (r / 2) % 2 == 1;
        WriteSettings(settings, depth);
        const std::string problem = Record(plugin, o, rgb24, &bytes);
        if (!problem.empty()) {
            std::fprintf(stderr, "recording %d (async depth %d, %s): %s\n", r, depth, rgb24 ? "RGB3" : "RGB4",
                         problem.c_str());
            ++failures;
        }
        if (r == 10 || r == 50 || r == 100 || r == o.recordings) {
            lastKb = ResidentKb();
            lastHeapKb = HeapInUseKb();
            // -1 means no checkpoint yet, so only the first one sets the base. A run of fewer than
            // 10 recordings has just its last as checkpoint, and its growth is then 0.
            if (firstCheckpointKb < 0) firstCheckpointKb = lastKb;
            if (firstHeapKb < 0) firstHeapKb = lastHeapKb;
            std::printf("after recording %d: resident %ld kB, heap in use %ld kB\n", r, lastKb, lastHeapKb);
            std::fflush(stdout);
        }
    }
    if (api.Uninit() != S_OK) {
        std::fprintf(stderr, "Uninit failed\n");
        ++failures;
    }
    std::printf("%d recordings of %d frames (%dx%d): %d failed, %llu payload bytes\n", o.recordings, o.frames,
                o.width, o.height, failures, static_cast<unsigned long long>(bytes));
    if (o.maxGrowthKb >= 0 && firstCheckpointKb >= 0) {
        // Compares the last checkpoint with the first; those between are only printed. From 20000
        // kB to 20500 kB is a growth of 500, which fails a limit of 400. A limit of 0 allows no
        // growth at all.
        const long growth = lastKb - firstCheckpointKb;
        std::printf("growth from the first checkpoint: %ld kB (allowed %ld kB)\n", growth, o.maxGrowthKb);
        if (growth > o.maxGrowthKb) ++failures;
    }
    if (o.maxHeapGrowthKb >= 0 && firstHeapKb >= 0) {
        const long growth = lastHeapKb - firstHeapKb;
        std::printf("heap growth from the first checkpoint: %ld kB (allowed %ld kB)\n", growth, o.maxHeapGrowthKb);
        if (growth > o.maxHeapGrowthKb) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
    soak::Options options;
    if (!soak::ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: zav_soak --module PATH --folder DIR [--recordings N] [--frames N] [--max-growth-kb N]"
                     " [--max-heap-growth-kb N]\n");
        return 2;
    }
    return soak::Run(options);
}
