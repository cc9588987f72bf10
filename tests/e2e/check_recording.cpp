// Checks one MP4 that zav-host wrote from its built-in pattern: stream
// shape, key frames, reordering, a clean decode, picture quality against the
// pattern converted the same way, the avcC header against the stream, and
// the time stamps the plug-in handed back, and how many frames the plug-in
// delivered during the recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "av_handles.h"
#include "test_pattern.h"

namespace {

using namespace zavhost;

struct Expect {
    std::string file, log;
    int srcW = 0, srcH = 0, dstW = 0, dstH = 0, fps = 0, frames = 0, gop = 0;
    bool noBFrames = false;
    double minPsnr = 0;
    // The encoder's B-frame distance and the session's async depth; 0: not
    // checked.
    int refDist = 0, asyncDepth = 0;
    // Frames the runtime itself keeps beyond those (Intel's runtime: one
    // when it makes B-frames).
    int runtimeHeld = 0;
    int lateFrames = 0;  // frames a GPU that fell behind may hold back besides
};

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

bool ParseArgs(int argc, char** argv, Expect* e) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--file") e->file = v;
        else if (k == "--log") e->log = v;
        else if (k == "--src-size") std::sscanf(v, "%dx%d", &e->srcW, &e->srcH);
        else if (k == "--size") std::sscanf(v, "%dx%d", &e->dstW, &e->dstH);
        else if (k == "--fps") e->fps = std::atoi(v);
        else if (k == "--frames") e->frames = std::atoi(v);
        else if (k == "--gop") e->gop = std::atoi(v);
        else if (k == "--no-b-frames") e->noBFrames = std::atoi(v) != 0;
        else if (k == "--min-psnr") e->minPsnr = std::atof(v);
        else if (k == "--ref-dist") e->refDist = std::atoi(v);
        else if (k == "--async-depth") e->asyncDepth = std::atoi(v);
        else if (k == "--runtime-held") e->runtimeHeld = std::atoi(v);
        else if (k == "--late-frames") e->lateFrames = std::atoi(v);
        else return false;
    }
    // The frames held during the recording are read from the log.
    if (e->refDist > 0 && e->log.empty()) return false;
    return !e->file.empty() && e->srcW > 0 && e->dstW > 0 && e->fps > 0 && e->frames > 0 && e->gop > 0;
}

// NAL units of a length-prefixed sample.
std::vector<std::vector<std::uint8_t>> NalUnits(const std::uint8_t* p, int size) {
    std::vector<std::vector<std::uint8_t>> units;
    for (int at = 0; at + 4 <= size;) {
        const std::uint32_t n = (std::uint32_t{p[at]} << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3];
        at += 4;
        if (n > static_cast<std::uint32_t>(size - at)) {
            Check(false, "a NAL length runs past the sample");
            break;
        }
        units.emplace_back(p + at, p + at + n);
        at += static_cast<int>(n);
    }
    return units;
}

// The SPS inside the avcC record.
std::vector<std::uint8_t> HeaderSps(const std::uint8_t* x, int size) {
    if (size < 8 || x[0] != 1 || (x[5] & 0x1F) != 1) return {};
    const int n = (x[6] << 8) | x[7];
    if (8 + n > size) return {};
    return std::vector<std::uint8_t>(x + 8, x + 8 + n);
}

// Trailing zero bytes do not belong to the unit's payload.
std::vector<std::uint8_t> WithoutTrailingZeros(std::vector<std::uint8_t> v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

double Psnr(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int w, int h) {
    double sse = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = a[y * aStride + x] - b[y * bStride + x];
            sse += d * d;
        }
    const double mse = sse / (static_cast<double>(w) * h);
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The source frame as the runtime sees it, taken to YUV 4:2:0 at the
// encoded size (BT.601, limited range).
class Reference {
public:
    Reference(const Expect& e) : m_e(e) {
        m_scaler.reset(sws_getContext(e.srcW, e.srcH, AV_PIX_FMT_BGR24, e.dstW, e.dstH, AV_PIX_FMT_YUV420P,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
        m_frame.reset(av_frame_alloc());
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = e.dstW;
        m_frame->height = e.dstH;
        av_frame_get_buffer(m_frame.get(), 0);
    }
    const AVFrame* Frame(int index) {
        const auto bgr = RenderTestPattern(m_e.srcW, m_e.srcH, index);
        const std::uint8_t* planes[1] = {bgr.data()};
        const int strides[1] = {m_e.srcW * 3};
        sws_scale(m_scaler.get(), planes, strides, 0, m_e.srcH, m_frame->data, m_frame->linesize);
        return m_frame.get();
    }

private:
    const Expect& m_e;
    ScalerPtr m_scaler;
    FramePtr m_frame;
};

void CheckTimestampLog(const Expect& e, const std::vector<std::int64_t>& mp4Pts) {
    std::ifstream log(e.log);
    Check(static_cast<bool>(log), "time stamp log " + e.log + " is readable");
    std::multiset<std::uint64_t> expected, got;
    std::string kind;
    std::uint64_t t = 0;
    std::string line;
    // The log interleaves the frames handed in with those handed back, in
    // call order: before each input, the frames out so far were delivered
    // during the recording, not by StopEncoding.
    long in = 0, out = 0, mostHeld = 0, heldAt = 0;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        words >> kind >> t;
        if (kind == "in" && in - out > mostHeld) mostHeld = in - out, heldAt = in;
        in += kind == "in";
        out += kind == "out";
        // Through the 90 kHz clock and back, truncating both ways.
        if (kind == "in") expected.insert(t * 90000 / 1000000 * 1000000 / 90000);
        if (kind == "out") got.insert(t);
    }
    Check(static_cast<int>(expected.size()) == e.frames, "the log holds every frame handed in");
    if (e.refDist > 0) {
        // Reordering waits for GopRefDist - 1 frames and the plug-in keeps
        // AsyncDepth - 1 tasks queued; nothing else may hold a frame, so one
        // frame more already shows (a task queue one too long, a runtime
        // that looks ahead).
        const long allowed = e.refDist - 1 + std::max(e.asyncDepth - 1, 0) + e.runtimeHeld + e.lateFrames;
        Check(mostHeld <= allowed, std::to_string(mostHeld) + " frames held after frame " + std::to_string(heldAt) +
                                       ", at most " + std::to_string(allowed) + " expected");
    }
    Check(expected == got, "GetFrame's time stamps are the input's truncated through 90 kHz");
    std::multiset<std::int64_t> inFile(mp4Pts.begin(), mp4Pts.end());
    auto a = inFile.begin();
    auto b = got.begin();
    bool close = inFile.size() == got.size();
    for (; close && a != inFile.end(); ++a, ++b) close = std::llabs(*a - static_cast<std::int64_t>(*b)) <= 17;
    // Within half a tick of the file's clock of about 30 kHz.
    Check(close, "the MP4 carries the plug-in's presentation times");
}

}  // namespace

int main(int argc, char** argv) {
    Expect e;
    if (!ParseArgs(argc, argv, &e)) {
        std::fprintf(stderr,
                     "usage: check_recording --file F --src-size WxH --size WxH --fps N --frames N --gop N "
                     "[--no-b-frames 1] [--min-psnr DB] [--log F [--ref-dist N --async-depth N [--late-frames N]]]\n");
        return 2;
    }
    VideoDecoder decoder;
    std::string error;
    if (!decoder.Open(e.file, &error)) {
        std::fprintf(stderr, "FAIL: %s\n", error.c_str());
        return 1;
    }
    AVStream* stream = decoder.Stream();
    AVCodecContext* codec = decoder.Codec();
    Check(stream->codecpar->codec_id == AV_CODEC_ID_H264, "the stream is H.264");
    // The encoder cuts an odd size to even: the stream is the top left of
    // the picture VPP made.
    const int streamW = e.dstW & ~1, streamH = e.dstH & ~1;
    Check(stream->codecpar->width == streamW && stream->codecpar->height == streamH, "the encoded size");
    Check(av_q2d(stream->avg_frame_rate) > e.fps - 0.01 && av_q2d(stream->avg_frame_rate) < e.fps + 0.01,
          "the frame rate");

    // Report every decoding error as a failure.
    codec->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    const auto headerSps = HeaderSps(stream->codecpar->extradata, stream->codecpar->extradata_size);
    Check(!headerSps.empty(), "the avcC header holds one SPS");

    // Packets first, straight from the container, in decode order.
    std::vector<std::int64_t> ptsUs;
    std::vector<int> keyIndices;
    bool reordered = false;
    bool spsSeen = false;
    {
        VideoDecoder packets;
        packets.Open(e.file, &error);
        PacketPtr pkt(av_packet_alloc());
        std::int64_t last = -1;
        while (av_read_frame(packets.Format(), pkt.get()) >= 0) {
            if (pkt->stream_index == packets.Stream()->index) {
                const std::int64_t us = av_rescale_q(pkt->pts, packets.Stream()->time_base, AVRational{1, 1000000});
                reordered |= us < last;
                last = us;
                ptsUs.push_back(us);
                const int index = static_cast<int>(std::lround(us * e.fps / 1e6));
                if (pkt->flags & AV_PKT_FLAG_KEY) keyIndices.push_back(index);
                for (const auto& unit : NalUnits(pkt->data, pkt->size)) {
                    if (!unit.empty() && (unit[0] & 0x1F) == 7) {
                        spsSeen = true;
                        Check(WithoutTrailingZeros(unit) == WithoutTrailingZeros(headerSps),
                              "the SPS in the stream matches the avcC header's");
                    }
                }
            }
            av_packet_unref(pkt.get());
        }
    }
    Check(static_cast<int>(ptsUs.size()) == e.frames,
          "frame count: " + std::to_string(ptsUs.size()) + " of " + std::to_string(e.frames));
    Check(spsSeen, "the stream carries its SPS");
    std::vector<int> expectedKeys;
    for (int i = 0; i < e.frames; i += e.gop) expectedKeys.push_back(i);
    std::set<int> keys(keyIndices.begin(), keyIndices.end());
    Check(keys == std::set<int>(expectedKeys.begin(), expectedKeys.end()), "a key frame every " + std::to_string(e.gop));
    if (e.noBFrames) Check(!reordered, "no reordering (no B-frames)");

    // Decode everything and compare with the pattern.
    Reference reference(e);
    int decoded = 0;
    int bFrames = 0;
    int bRun = 0, longestBRun = 0;
    double worst = 99;
    double sum = 0;
    while (AVFrame* frame = decoder.Next()) {
        if (frame->pict_type == AV_PICTURE_TYPE_B) ++bFrames;
        // Frames come out of the decoder in display order.
        bRun = frame->pict_type == AV_PICTURE_TYPE_B ? bRun + 1 : 0;
        longestBRun = std::max(longestBRun, bRun);
        const std::int64_t us = av_rescale_q(frame->best_effort_timestamp, stream->time_base, AVRational{1, 1000000});
        const int index = static_cast<int>(std::lround(us * e.fps / 1e6));
        const AVFrame* ref = reference.Frame(index);
        const double psnr = Psnr(frame->data[0], frame->linesize[0], ref->data[0], ref->linesize[0], streamW, streamH);
        worst = std::min(worst, psnr);
        sum += psnr;
        ++decoded;
    }
    Check(!decoder.Failed() && decoder.Errors() == 0, "decodes without errors");
    Check(decoded == e.frames, "decoded " + std::to_string(decoded) + " frames");
    if (e.noBFrames) Check(bFrames == 0, "no B-frames decoded");
    if (e.refDist > 1) Check(bFrames > 0, "B-frames decoded");
    if (e.refDist > 0)
        Check(longestBRun <= e.refDist - 1, std::to_string(longestBRun) + " B-frames in a row, at most " +
                                                std::to_string(e.refDist - 1) + " expected");
    std::printf("frames %d, key frames %zu, B-frames %d, PSNR(Y) mean %.2f dB, worst %.2f dB\n", decoded,
                keys.size(), bFrames, decoded ? sum / decoded : 0.0, worst);
    Check(decoded > 0 && worst >= e.minPsnr, "PSNR at least " + std::to_string(e.minPsnr) + " dB");
    if (!e.log.empty()) CheckTimestampLog(e, ptsUs);
    return g_failures ? 1 : 0;
}
