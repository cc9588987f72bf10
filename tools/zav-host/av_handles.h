// Owners for the libav objects the host and its checker use.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace zavhost {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Decodes the best video stream of a file frame by frame.
class VideoDecoder {
public:
    bool Open(const std::string& path, std::string* error);
    // Next decoded frame, or null at the end (or on an error, see Failed()).
    AVFrame* Next();
    bool Failed() const { return m_failed; }
    int Errors() const { return m_errors; }
    AVFormatContext* Format() const { return m_format.get(); }
    AVStream* Stream() const { return m_format->streams[m_stream]; }
    AVCodecContext* Codec() const { return m_codec.get(); }

private:
    InputPtr m_format;
    CodecPtr m_codec;
    FramePtr m_frame;
    PacketPtr m_packet;
    int m_stream = -1;
    bool m_draining = false;
    bool m_failed = false;
    int m_errors = 0;
};

}  // namespace zavhost
