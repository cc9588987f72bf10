/*
 * Rewrites a recording from avcC form (a record of parameter sets, and NAL units behind lengths)
 * as Annex B and counts the pictures libavcodec gets from it. DecodeRecording puts the SPS and PPS
 * before the first frame, sends one packet per frame, empties the decoder after each and flushes
 * it at the end. The first failure ends the run and stays as text in the result. Comparing the
 * picture count and size with the input is left to the caller.
 */
#include "stream_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace soak {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// SPS and PPS of an avcC record with one of each, as Annex B.
bool ParameterSets(const std::vector<uint8_t>& h, std::vector<uint8_t>* out, std::string* error) {
    if (h.size() < 11 || h[0] != 1 || h[4] != 0xFF || h[5] != 0xE1) {
        *error = "stream header is not a record with 4-byte lengths and one SPS";
        return false;
    }
    const size_t sps = BigEndian(&h[6], 2);
    // With an SPS of 10 bytes the PPS count sits at h[18], its length at h[19] and h[20] and its
    // data from h[21], so 21 bytes must be there before these are read.
    if (8 + sps + 3 > h.size() || h[8 + sps] != 1) {
        *error = "stream header: SPS length runs past the record";
        return false;
    }
    const size_t pps = BigEndian(&h[9 + sps], 2);
    if (11 + sps + pps != h.size()) {
        *error = "stream header: lengths do not add up to its size";
        return false;
    }
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), h.begin() + 8, h.begin() + 8 + static_cast<long>(sps));
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), h.begin() + 11 + static_cast<long>(sps), h.end());
    return true;
}

// Appends to out without clearing it, which keeps the parameter sets in front of the first frame.
// An empty payload is refused.
bool ToAnnexB(const std::vector<uint8_t>& payload, std::vector<uint8_t>* out) {
    size_t at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < 4) return false;
        const size_t n = BigEndian(&payload[at], 4);
        at += 4;
        if (n > payload.size() - at) return false;
        out->insert(out->end(), kStartCode, kStartCode + 4);
        out->insert(out->end(), payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + n));
        at += n;
    }
    return !payload.empty();
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
};

bool Drain(Decoder& d, DecodeResult* r) {
    for (;;) {
        const int rc = avcodec_receive_frame(d.ctx, d.frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            r->error = "decoder failed on a picture";
            return false;
        }
        // A picture can be returned with rc 0 and still carry damage that the decoder covered up.
        if (d.frame->decode_error_flags != 0) {
            r->error = "a picture decoded with errors";
            return false;
        }
        ++r->pictures;
        r->width = d.frame->width;
        r->height = d.frame->height;
        av_frame_unref(d.frame);
    }
}

}  // namespace

DecodeResult DecodeRecording(const std::vector<uint8_t>& header, const std::vector<EncodedFrame>& frames) {
    DecodeResult r;
    std::vector<uint8_t> sets;
    if (!ParameterSets(header, &sets, &r.error)) return r;
    Decoder d;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    d.ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.ctx == nullptr || d.packet == nullptr || d.frame == nullptr) {
        r.error = "no H.264 decoder";
        return r;
    }
    d.ctx->thread_count = 1;
    d.ctx->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(d.ctx, codec, nullptr) < 0) {
        r.error = "cannot open the H.264 decoder";
        return r;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // The context is given no extradata, so the decoder learns the parameter sets only from
        // the first packet.
        std::vector<uint8_t> bytes = i == 0 ? sets : std::vector<uint8_t>();
        if (!ToAnnexB(frames[i].payload, &bytes)) {
            r.error = "frame " + std::to_string(i) + ": lengths do not add up to the payload";
            return r;
        }
        if (av_new_packet(d.packet, static_cast<int>(bytes.size())) < 0) {
            r.error = "out of memory";
            return r;
        }
        std::copy(bytes.begin(), bytes.end(), d.packet->data);
        // Drain has already emptied the decoder's output, so a refusal here is a real error and
        // not a call to fetch pictures first.
        const int rc = avcodec_send_packet(d.ctx, d.packet);
        av_packet_unref(d.packet);
        if (rc < 0) {
            r.error = "frame " + std::to_string(i) + " does not decode";
            return r;
        }
        if (!Drain(d, &r)) return r;
    }
    // A null packet starts the flush. Pictures the decoder held back come out only now, and
    // without it the count could fall short.
    avcodec_send_packet(d.ctx, nullptr);
    Drain(d, &r);
    return r;
}

}  // namespace soak
