/*
 * Opens a media file with FFmpeg and hands out the decoded frames of its best video stream one at
 * a time. Open must succeed before Next is called, since Next uses the contexts, frame and packet
 * set up there.
 */
#include "av_handles.h"

namespace zavhost {

bool VideoDecoder::Open(const std::string& path, std::string* error) {
    AVFormatContext* format = nullptr;
    int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        *error = "cannot open " + path + ": " + AvError(rc);
        return false;
    }
    // Stored only after success: on failure avformat_open_input frees the context itself.
    m_format.reset(format);
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0) {
        *error = "cannot read " + path + ": " + AvError(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) {
        *error = path + " has no video stream that can be decoded";
        return false;
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet) {
        *error = "out of memory";
        return false;
    }
    avcodec_parameters_to_context(m_codec.get(), format->streams[m_stream]->codecpar);
    if ((rc = avcodec_open2(m_codec.get(), codec, nullptr)) < 0) {
        *error = "cannot open the decoder: " + AvError(rc);
        return false;
    }
    return true;
}

// Asks the decoder for a frame first and feeds it a packet only when it wants more. The frame is
// reused, so the next call overwrites it. Null means the end or an error, and m_failed marks a
// receive error.
AVFrame* VideoDecoder::Next() {
    for (;;) {
        const int rc = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (rc == 0) return m_frame.get();
        if (rc == AVERROR_EOF) return nullptr;
        if (rc != AVERROR(EAGAIN)) {
            m_failed = true;
            return nullptr;
        }
        if (m_draining) return nullptr;
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read < 0) {
            m_draining = true;
            // A null packet starts draining, so frames still held in the decoder come out before
            // AVERROR_EOF.
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream && avcodec_send_packet(m_codec.get(), m_packet.get()) < 0)
            ++m_errors;
        // Packets of other streams must be released too, before the next read.
        av_packet_unref(m_packet.get());
    }
}

}  // namespace zavhost
