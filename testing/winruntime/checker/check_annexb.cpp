// Checks one H.264 elementary stream that Zav.dll made through the stand-in
// runtime from the host's built-in pattern (or from raw BGR24 frames, --raw): it decodes without error, holds
// every frame handed in, with key frames exactly at the GOP starts, its SPS
// declares BT.709 for pictures of 720 rows or more and SMPTE 170M (BT.601)
// below, at limited range, and every decoded sample equals the stand-in's
// own conversion of the pattern with that matrix (its encoder is lossless; an
// odd size comes out cut to even). The time-stamp log must hand every frame back
// in order with its time stamp truncated through the 90 kHz clock.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "av_handles.h"
#include "picture_conversion.h"
#include "test_pattern.h"

namespace {

struct Expect {
    std::string file, log, raw;
    int srcW = 0, srcH = 0, dstW = 0, dstH = 0, fps = 0, frames = 0, gop = 0;
};

// A failed check does not stop the run, so one run reports every mismatch; main turns this count
// into the exit code.
int g_failures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_failures;
}

// Options come in pairs; sizes are WxH, everything else a number or a path.
bool ParseArgs(int argc, char** argv, Expect* e) {
    const struct {
        const char* name;
        std::string* text;
        int* number;
        int* height;  // set for a size
    } options[] = {
        {"--file", &e->file, nullptr, nullptr},   {"--log", &e->log, nullptr, nullptr},
        {"--raw", &e->raw, nullptr, nullptr},
        {"--src-size", nullptr, &e->srcW, &e->srcH}, {"--size", nullptr, &e->dstW, &e->dstH},
        {"--fps", nullptr, &e->fps, nullptr},     {"--frames", nullptr, &e->frames, nullptr},
        {"--gop", nullptr, &e->gop, nullptr},
    };
    if (argc % 2 == 0) return false;
    for (int i = 1; i < argc; i += 2) {
        bool known = false;
        for (const auto& o : options) {
            if (argv[i] != std::string(o.name)) continue;
            known = true;
            if (o.text) *o.text = argv[i + 1];
            else if (o.height) std::sscanf(argv[i + 1], "%dx%d", o.number, o.height);
            else *o.number = std::atoi(argv[i + 1]);
        }
        if (!known) return false;
    }
    return !e->file.empty() && !e->log.empty() && e->srcW > 0 && e->srcH > 0 && e->dstW > 0 && e->dstH > 0 &&
           e->fps > 0 && e->frames > 0 && e->gop > 0;
}

// The NV12 picture the stand-in's VPP makes of pattern frame `index`, at
// the size asked for (odd sizes included: VPP converts the whole crop).
struct Reference {
    std::vector<std::uint8_t> luma, chroma;
    int pitch = 0;
};

Reference ReferenceFrame(const Expect& e, int index, const winrt::YcbcrConversion& conversion) {
    std::vector<std::uint8_t> bgr;
    if (e.raw.empty()) {
        bgr = zavhost::RenderTestPattern(e.srcW, e.srcH, index);
    } else {
        // Top-down rows without padding, as the host reads them.
        const std::size_t bytes = static_cast<std::size_t>(e.srcW) * e.srcH * 3;
        bgr.resize(bytes);
        std::ifstream raw(e.raw, std::ios::binary);
        raw.seekg(static_cast<std::streamoff>(bytes * static_cast<std::size_t>(index)));
        Check(static_cast<bool>(raw.read(reinterpret_cast<char*>(bgr.data()), static_cast<std::streamsize>(bytes))),
              "frame " + std::to_string(index) + " of " + e.raw + " is readable");
    }
    std::vector<std::uint8_t> rgb4(static_cast<std::size_t>(e.srcW) * e.srcH * 4, 0);
    for (std::size_t p = 0; p < static_cast<std::size_t>(e.srcW) * e.srcH; ++p)
        for (int c = 0; c < 3; ++c) rgb4[p * 4 + c] = bgr[p * 3 + c];
    Reference r;
    r.pitch = (e.dstW + 1) & ~1;
    r.luma.resize(static_cast<std::size_t>(r.pitch) * e.dstH);
    r.chroma.resize(static_cast<std::size_t>(r.pitch) * ((e.dstH + 1) / 2));
    winrt::ConvertRgb4ToNv12({rgb4.data(), e.srcW * 4, e.srcW, e.srcH},
                             {r.luma.data(), r.pitch, r.chroma.data(), r.pitch, e.dstW, e.dstH}, conversion);
    return r;
}

// Samples of the decoded frame (w x h, the top left of the reference) that
// differ from the reference.
long Differences(const AVFrame* f, const Reference& r, int w, int h) {
    long differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differ += f->data[0][y * f->linesize[0] + x] != r.luma[y * r.pitch + x];
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            differ += f->data[1][y * f->linesize[1] + x] != r.chroma[y * r.pitch + 2 * x];
            differ += f->data[2][y * f->linesize[2] + x] != r.chroma[y * r.pitch + 2 * x + 1];
        }
    return differ;
}

// Reads lines of the form "in <time>" and "out <time> <key>", where key is 1 for a key frame, and
// pairs the nth line of one kind with the nth of the other.
void CheckLog(const Expect& e) {
    std::ifstream log(e.log);
    Check(static_cast<bool>(log), "the time stamp log " + e.log + " is readable");
    std::vector<std::uint64_t> in, out;
    std::vector<int> keys;
    std::string line, kind;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::uint64_t t = 0;
        int key = 0;
        words >> kind >> t;
        if (kind == "in") in.push_back(t);
        if (kind == "out") {
            words >> key;
            out.push_back(t);
            keys.push_back(key);
        }
    }
    Check(static_cast<int>(in.size()) == e.frames, "the log holds every frame handed in");
    Check(out.size() == in.size(),
          "frames out: " + std::to_string(out.size()) + " of " + std::to_string(in.size()) + " in");
    // The counts were compared above without stopping, so the loop ends with the shorter list.
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
        // The order of the integer divisions matters, as each one truncates. A stamp of 33333
        // microseconds becomes 2999 ticks of the 90 kHz clock and comes back as 33322.
        const std::uint64_t expected = in[i] * 90000 / 1000000 * 1000000 / 90000;
        Check(out[i] == expected, "frame " + std::to_string(i) + " comes back in order with its time stamp");
        Check(keys[i] == (i % static_cast<std::size_t>(e.gop) == 0 ? 1 : 0),
              "frame " + std::to_string(i) + " is a key frame exactly at a GOP start");
    }
}

}  // namespace

int main(int argc, char** argv) {
    Expect e;
    if (!ParseArgs(argc, argv, &e)) {
        std::fprintf(stderr,
                     "usage: check_annexb --file F.h264 --log F --src-size WxH --size WxH --fps N --frames N --gop N "
                     "[--raw F.bgr]\n");
        return 2;
    }
    zavhost::VideoDecoder decoder;
    std::string error;
    if (!decoder.Open(e.file, &error)) {
        std::fprintf(stderr, "FAIL: %s\n", error.c_str());
        return 1;
    }
    decoder.Codec()->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
    Check(decoder.Stream()->codecpar->codec_id == AV_CODEC_ID_H264, "the stream is H.264");
    int decoded = 0, keyFrames = 0;
    long differ = 0;
    // The encoder cuts an odd size to even.
    const int streamW = e.dstW & ~1, streamH = e.dstH & ~1;
    while (AVFrame* frame = decoder.Next()) {
        Check(frame->width == streamW && frame->height == streamH && frame->format == AV_PIX_FMT_YUV420P,
              "frame " + std::to_string(decoded) + " is 4:2:0 at the encoded size");
        const bool key = frame->key_frame != 0;
        keyFrames += key ? 1 : 0;
        Check(key == (decoded % e.gop == 0), "decoded frame " + std::to_string(decoded) + " is key exactly at a GOP start");
        // The colour description a player reads, and the conversion it names.
        const bool hd = e.dstH >= 720;
        const std::string at = "frame " + std::to_string(decoded) + ": ";
        Check(frame->colorspace == (hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M), at + "the SPS's matrix");
        Check(frame->color_primaries == (hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M), at + "the SPS's primaries");
        Check(frame->color_trc == (hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M), at + "the SPS's transfer");
        Check(frame->color_range == AVCOL_RANGE_MPEG, at + "the SPS's limited range");
        winrt::YcbcrConversion declared;
        declared.bt709 = frame->colorspace == AVCOL_SPC_BT709;
        declared.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        if (frame->width == streamW && frame->height == streamH) {
            const long d = Differences(frame, ReferenceFrame(e, decoded, declared), streamW, streamH);
            Check(d == 0, "frame " + std::to_string(decoded) + ": " + std::to_string(d) + " samples differ");
            differ += d;
        }
        ++decoded;
    }
    Check(!decoder.Failed() && decoder.Errors() == 0, "decodes without errors");
    Check(decoded == e.frames, "decoded " + std::to_string(decoded) + " of " + std::to_string(e.frames) + " frames");
    CheckLog(e);
    std::printf("decoded %d frames, %d key frames, %ld samples differ from the reference conversion\n", decoded,
                keyFrames, differ);
    return g_failures ? 1 : 0;
}
