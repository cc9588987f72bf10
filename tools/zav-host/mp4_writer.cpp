#include "mp4_writer.h"

#include <cstring>

#include "av_handles.h"
#include "decode_times.h"

namespace zavhost {
namespace {
AVRational Av(Rational r) { return AVRational{static_cast<int>(r.num), static_cast<int>(r.den)}; }
}  // namespace

Mp4Writer::~Mp4Writer() {
    std::string ignored;
    Close(&ignored);
}

bool Mp4Writer::Open(const std::string& path, int width, int height, const StreamTiming& timing,
                     const std::uint8_t* avcc, std::uint32_t avccSize, std::string* error) {
    int rc = avformat_alloc_output_context2(&m_format, nullptr, "mp4", path.c_str());
    if (rc < 0 || !m_format) {
        *error = "cannot set up the MP4 muxer: " + AvError(rc);
        return false;
    }
    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream) {
        *error = "out of memory";
        return false;
    }
    AVCodecParameters* par = m_stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width;
    par->height = height;
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(avccSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
        *error = "out of memory";
        return false;
    }
    std::memcpy(par->extradata, avcc, avccSize);
    par->extradata_size = static_cast<int>(avccSize);
    // The source's own clock: the muxer keeps its ticks exactly (it takes
    // the denominator as the track's time scale, doubled up to 10 kHz).
    m_timing = timing;
    m_stream->time_base = Av(timing.timeBase);
    if (Known(timing.frameRate)) {
        m_stream->avg_frame_rate = Av(timing.frameRate);
        m_stream->r_frame_rate = Av(timing.frameRate);
    }
    if ((rc = avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        *error = "cannot write " + path + ": " + AvError(rc);
        return false;
    }
    if ((rc = avformat_write_header(m_format, nullptr)) < 0) {
        *error = "cannot write the MP4 header: " + AvError(rc);
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool Mp4Writer::Write(TimedPacket& packet, std::string* error) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(packet.data.size())) < 0) {
        *error = "out of memory";
        return false;
    }
    std::memcpy(pkt->data, packet.data.data(), packet.data.size());
    pkt->stream_index = m_stream->index;
    // The muxer may have changed the stream's time base in the header.
    const AVRational source = Av(m_timing.timeBase);
    pkt->pts = av_rescale_q(packet.pts, source, m_stream->time_base);
    pkt->dts = av_rescale_q(packet.dts, source, m_stream->time_base);
    pkt->duration = av_rescale_q(m_timing.frameTicks, source, m_stream->time_base);
    if (packet.key) pkt->flags |= AV_PKT_FLAG_KEY;
    const int rc = av_interleaved_write_frame(m_format, pkt.get());
    if (rc < 0) {
        *error = "cannot write a frame: " + AvError(rc);
        return false;
    }
    return true;
}

bool Mp4Writer::Close(std::string* error) {
    if (!m_format) return true;
    bool ok = true;
    // A trailer is valid only after a header, and it still writes through pb, so it has to come
    // before the file is closed.
    if (m_headerWritten) {
        const int rc = av_write_trailer(m_format);
        if (rc < 0) {
            *error = "cannot finish the MP4: " + AvError(rc);
            ok = false;
        }
    }
    if (m_format->pb) avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    // Clearing the pointers makes a second Close, such as the destructor's, return true without
    // doing anything.
    m_format = nullptr;
    m_stream = nullptr;
    m_headerWritten = false;
    return ok;
}

}  // namespace zavhost
