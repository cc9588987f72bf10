// Checks the colours of one MP4 that zav-host wrote from raw BGR24 frames:
// the stream's colour description is the expected one, and its pictures,
// turned back into RGB with the matrix and range the stream declares (as a
// player does), come within a PSNR bound of the source frames. It also
// prints the PSNR the other common matrix would give, which a player that
// guessed wrong would show.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "av_handles.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using namespace zavhost;

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_failures;
}

struct Expect {
    std::string file, raw, colour;  // colour: bt709 or smpte170m
    int w = 0, h = 0;
    double minPsnr = 0;
};

bool ParseArgs(int argc, char** argv, Expect* e) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--file") e->file = v;
        else if (k == "--raw") e->raw = v;
        else if (k == "--size") std::sscanf(v, "%dx%d", &e->w, &e->h);
        else if (k == "--colour") e->colour = v;
        else if (k == "--min-psnr") e->minPsnr = std::atof(v);
        else return false;
    }
    return !e->file.empty() && !e->raw.empty() && e->w > 0 && e->h > 0 &&
           (e->colour == "bt709" || e->colour == "smpte170m");
}

// The decoded picture as BGR24, converted with the given YCbCr matrix at
// limited range; each chroma sample serves its 2x2 block as it is (a
// smoother upsampling would blur the bars' sharp edges on its own).
std::vector<std::uint8_t> ToBgr(const AVFrame* f, int colorspace) {
    ScalerPtr scaler(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                    AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr));
    const int* coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(scaler.get(), coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(f->width) * f->height * 3);
    std::uint8_t* planes[1] = {bgr.data()};
    const int strides[1] = {f->width * 3};
    sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
    return bgr;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sse = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = a[i] - b[i];
        sse += d * d;
    }
    const double mse = sse / static_cast<double>(a.size());
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
    Expect e;
    if (!ParseArgs(argc, argv, &e)) {
        std::fprintf(stderr, "usage: check_colours --file F.mp4 --raw F.bgr --size WxH --colour bt709|smpte170m "
                             "[--min-psnr DB]\n");
        return 2;
    }
    std::ifstream raw(e.raw, std::ios::binary);
    Check(static_cast<bool>(raw), "the source frames " + e.raw + " are readable");
    VideoDecoder decoder;
    std::string error;
    if (!decoder.Open(e.file, &error)) {
        std::fprintf(stderr, "FAIL: %s\n", error.c_str());
        return 1;
    }
    const bool hd = e.colour == "bt709";
    const AVColorSpace space = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    const AVColorPrimaries primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    const AVColorTransferCharacteristic transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    // The matrix of the other kind of picture, as a player that guessed wrong would take.
    const int declared = hd ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int other = hd ? SWS_CS_ITU601 : SWS_CS_ITU709;

    const std::size_t frameBytes = static_cast<std::size_t>(e.w) * e.h * 3;
    int frames = 0;
    double worst = 99, sum = 0, sumOther = 0;
    while (AVFrame* frame = decoder.Next()) {
        std::vector<std::uint8_t> source(frameBytes);
        if (!raw.read(reinterpret_cast<char*>(source.data()), static_cast<std::streamsize>(frameBytes))) {
            Check(false, "more frames decoded than the source has");
            break;
        }
        const std::string at = "frame " + std::to_string(frames) + ": ";
        Check(frame->width == e.w && frame->height == e.h, at + "the encoded size");
        Check(frame->colorspace == space, at + "matrix " + std::string(av_color_space_name(frame->colorspace)));
        Check(frame->color_primaries == primaries,
              at + "primaries " + std::string(av_color_primaries_name(frame->color_primaries)));
        Check(frame->color_trc == transfer, at + "transfer " + std::string(av_color_transfer_name(frame->color_trc)));
        Check(frame->color_range == AVCOL_RANGE_MPEG, at + "limited range");
        if (frame->width != e.w || frame->height != e.h) break;
        const double psnr = Psnr(ToBgr(frame, declared), source);
        worst = std::min(worst, psnr);
        sum += psnr;
        sumOther += Psnr(ToBgr(frame, other), source);
        ++frames;
    }
    Check(!decoder.Failed() && decoder.Errors() == 0, "decodes without errors");
    Check(frames > 0, "frames decoded");
    if (frames > 0) {
        std::printf("%d frames, %s: RGB PSNR mean %.2f dB, worst %.2f dB; decoded as %s instead: %.2f dB\n", frames,
                    e.colour.c_str(), sum / frames, worst, hd ? "BT.601" : "BT.709", sumOther / frames);
        Check(worst >= e.minPsnr, "RGB PSNR at least " + std::to_string(e.minPsnr) + " dB");
    }
    return g_failures ? 1 : 0;
}
