// One recording through the plug-in while the VA driver under Intel's
// runtime misbehaves as scripted (ZAV_VADRV_FAULT). Asserts what must hold
// whatever the plug-in's stall handling does: frames come out once each and
// in an order that decodes, the stream decodes up to where it stops, the
// stop returns, and lost frames are reported as a failure. Prints what the
// user saw: each call's result and the last status.
//   realrt_fault_run --module M --settings F --frames N --expect all|lost --out FILE
#include <zav/zav.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "annexb.h"
#include "av_handles.h"
#include "frame_source.h"
#include "plugin_module.h"
#include "test_pattern.h"

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

// Luma of a pattern frame, limited range: enough to tell frames apart.
std::vector<std::uint8_t> PatternLuma(int width, int height, int index) {
    const std::vector<std::uint8_t> bgr = zavhost::RenderTestPattern(width, height, index);
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>(((66 * bgr[3 * i + 2] + 129 * bgr[3 * i + 1] + 25 * bgr[3 * i] + 128) >> 8) + 16);
    return y;
}

double Psnr(const AVFrame* picture, const std::vector<std::uint8_t>& y, int width, int height) {
    double sum = 0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* a = picture->data[0] + static_cast<std::ptrdiff_t>(row) * picture->linesize[0];
        const std::uint8_t* b = y.data() + static_cast<std::size_t>(row) * width;
        for (int x = 0; x < width; ++x) sum += (a[x] - b[x]) * (a[x] - b[x]);
    }
    const double mse = sum / (static_cast<double>(width) * height);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

const char* Hr(HRESULT hr) {
    switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_FAIL: return "E_FAIL";
    default: return "another HRESULT";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string module, settings, expect, out;
    int frames = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--module") module = argv[i + 1];
        else if (k == "--settings") settings = argv[i + 1];
        else if (k == "--frames") frames = std::atoi(argv[i + 1]);
        else if (k == "--expect") expect = argv[i + 1];
        else if (k == "--out") out = argv[i + 1];
    }
    if (module.empty() || settings.empty() || out.empty() || frames <= 0 || (expect != "all" && expect != "lost")) {
        std::fprintf(stderr, "usage: realrt_fault_run --module M --settings F --frames N --expect all|lost --out FILE\n");
        return 2;
    }
    zavhost::PluginModule plugin;
    std::string error;
    if (!plugin.Load(module, &error)) {
        std::printf("FAIL: %s\n", error.c_str());
        return 1;
    }
    const zavhost::PluginApi& api = plugin.Api();
    if (api.Init(settings.c_str()) != S_OK) {
        std::printf("FAIL: Init\n");
        return 1;
    }
    constexpr int kWidth = 320, kHeight = 240, kFps = 30;
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = kWidth;
    params.dwSrcHeight = params.dwDstHeight = kHeight;
    params.dwFrameRate = kFps;
    const HRESULT started = api.StartEncoding(0, &params);
    std::printf("StartEncoding: %s (%s)\n", Hr(started), plugin.Stat(1).c_str());
    if (started != S_OK) {
        api.Uninit();
        return 1;
    }
    zavhost::AvcConfig config;
    if (!zavhost::ParseAvcConfig(api.GetHeader(0), api.GetHeaderSize(0), &config, &error)) {
        std::printf("FAIL: stream header: %s\n", error.c_str());
        api.StopEncoding(0);
        api.Uninit();
        return 1;
    }
    std::vector<std::uint8_t> stream;
    zavhost::AppendParameterSets(config, &stream);
    std::set<std::uint64_t> handedIn, delivered;
    int duplicates = 0, strangers = 0, outCount = 0;
    auto collect = [&] {
        ENCODER_OUTPUT_FRAME frame{};
        while (api.GetFrame(0, &frame) == S_OK) {
            ++outCount;
            if (!delivered.insert(frame.qwTimestamp).second) ++duplicates;
            // Time stamps come back truncated through a 90 kHz clock.
            bool known = false;
            for (std::uint64_t t : handedIn) known = known || t * 90000 / 1000000 * 1000000 / 90000 == frame.qwTimestamp;
            strangers += known ? 0 : 1;
            std::vector<std::uint8_t> data(frame.lpData, frame.lpData + frame.dwDataSize);
            api.ReleaseFrame(0, &frame);
            zavhost::DropEmptyLastUnit(&data, config.lengthSize);
            Check(zavhost::AppendAnnexBFrame(data.data(), data.size(), config.lengthSize, &stream, &error),
                  "a delivered frame's NAL units: " + error);
        }
    };

    auto source = zavhost::MakePatternSource(kWidth, kHeight);
    std::vector<std::uint8_t> bgr, dib;
    int failedAt = -1;
    HRESULT failure = S_OK;
    std::int64_t frameTime = 0;
    for (int i = 0; i < frames && source->Next(&bgr, &frameTime); ++i) {
        zavhost::PackDib(bgr, kWidth, kHeight, 4, &dib);
        ENCODER_INPUT_FRAME frame{};
        frame.qwTimestamp = static_cast<std::uint64_t>(i) * 1000000 / kFps;
        frame.dwFourCC = ZAV_FOURCC_RGB4;
        frame.dwWidth = kWidth;
        frame.dwHeight = kHeight;
        frame.lpData = dib.data();
        handedIn.insert(frame.qwTimestamp);
        const HRESULT hr = api.Encode(0, &frame);
        if (hr != S_OK) {
            failedAt = i;
            failure = hr;
            std::printf("Encode of frame %d: %s (%s)\n", i, Hr(hr), plugin.Stat(1).c_str());
            break;
        }
        collect();
    }
    const HRESULT stopped = api.StopEncoding(0);
    std::printf("StopEncoding: %s (%s)\n", Hr(stopped), plugin.Stat(1).c_str());
    collect();
    api.Uninit();

    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size() || std::fclose(f) != 0) {
        std::printf("FAIL: cannot write %s\n", out.c_str());
        return 1;
    }
    // Each decoded picture is matched to the source frame it shows; in
    // presentation order their numbers must rise, and be the ones delivered.
    std::vector<std::vector<std::uint8_t>> sources;
    for (std::size_t i = 0; i < handedIn.size(); ++i) sources.push_back(PatternLuma(kWidth, kHeight, static_cast<int>(i)));
    std::vector<int> shown;
    double worst = 99;
    zavhost::VideoDecoder decoder;
    if (outCount > 0) {
        Check(decoder.Open(out, &error), "the stream opens: " + error);
        while (AVFrame* picture = decoder.Next()) {
            int best = -1;
            double bestPsnr = 0;
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const double psnr = Psnr(picture, sources[i], kWidth, kHeight);
                if (psnr > bestPsnr) bestPsnr = psnr, best = static_cast<int>(i);
            }
            shown.push_back(best);
            worst = std::min(worst, bestPsnr);
        }
        Check(!decoder.Failed() && decoder.Errors() == 0, "the delivered frames decode without errors");
    }
    const int decoded = static_cast<int>(shown.size());
    std::vector<int> expectedShown;
    for (std::uint64_t t : delivered) expectedShown.push_back(static_cast<int>(std::lround(t * kFps / 1e6)));
    Check(shown == expectedShown, "the decoded pictures are the frames delivered, in presentation order");
    if (decoded > 0) Check(worst >= 35, "each picture is its source (PSNR " + std::to_string(worst) + " dB)");
    std::printf("handed in %zu, delivered %d (%d duplicates, %d unknown), decoded %d\n", handedIn.size(), outCount,
                duplicates, strangers, decoded);
    Check(duplicates == 0, "no frame delivered twice");
    Check(strangers == 0, "every frame delivered was handed in");
    Check(decoded == outCount, "every frame delivered decodes");
    const bool lost = outCount < static_cast<int>(handedIn.size());
    if (lost) Check(failedAt >= 0 || stopped != S_OK, "frames lost, and a call said so");
    if (expect == "all") {
        Check(!lost && failedAt < 0 && stopped == S_OK, "every frame recorded");
    } else {
        Check(lost && (failure == E_FAIL || stopped == E_FAIL), "the failure reported as E_FAIL");
    }
    return g_failures ? 1 : 0;
}
