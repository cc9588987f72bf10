#include <cstring>

#include "av_handles.h"
#include "frame_source.h"

namespace zavhost {
namespace {

// libswscale's converters write whole groups of pixels: its x86 YUV-to-RGB
// code rounds each row up to 8 pixels where the line size has room for it,
// and down (leaving the last columns unwritten) where it has not. Its
// output goes to a frame whose line size is padded and aligned, never
// straight into the tightly packed rows the plug-in takes.
constexpr int kLineAlignment = 64;

class FileSource : public FrameSource {
public:
    bool Open(const std::string& path, int scaleWidth, int scaleHeight, int width, int height, FileInfo* info,
              std::string* error) {
        if (!m_decoder.Open(path, error)) return false;
        AVCodecContext* codec = m_decoder.Codec();
        AVStream* stream = m_decoder.Stream();
        info->width = codec->width;
        info->height = codec->height;
        const AVRational rate = av_guess_frame_rate(m_decoder.Format(), stream, nullptr);
        info->rate = rate.num > 0 && rate.den > 0 ? Rational{rate.num, rate.den} : Rational{0, 1};
        info->timeBase = Rational{stream->time_base.num, stream->time_base.den};
        info->audioStreams = 0;
        for (unsigned i = 0; i < m_decoder.Format()->nb_streams; ++i)
            if (m_decoder.Format()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++info->audioStreams;
        m_frameTicks = Known(info->rate) && Known(info->timeBase) ? TicksPerFrame(info->rate, info->timeBase) : 1;
        m_scaleWidth = scaleWidth ? scaleWidth : codec->width;
        m_scaleHeight = scaleHeight ? scaleHeight : codec->height;
        m_width = width ? width : m_scaleWidth;
        m_height = height ? height : m_scaleHeight;
        if (m_scaleWidth <= 0 || m_scaleHeight <= 0) {
            *error = path + ": the video has no size";
            return false;
        }
        if (m_width > m_scaleWidth || m_height > m_scaleHeight) {
            *error = path + ": cannot cut more than the picture";
            return false;
        }
        m_rgb.reset(av_frame_alloc());
        if (!m_rgb) return *error = "out of memory", false;
        m_rgb->format = AV_PIX_FMT_BGR24;
        m_rgb->width = m_scaleWidth;
        m_rgb->height = m_scaleHeight;
        const int rc = av_frame_get_buffer(m_rgb.get(), kLineAlignment);
        if (rc < 0) return *error = "cannot hold a " + std::to_string(m_scaleWidth) + "x" +
                                    std::to_string(m_scaleHeight) + " frame: " + AvError(rc),
                           false;
        return true;
    }

    bool Next(std::vector<std::uint8_t>* bgr, std::int64_t* time) override {
        AVFrame* frame = m_decoder.Next();
        if (!frame) return false;
        // The scaler follows the decoded frames, whose size may change.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame->width, frame->height,
                                            static_cast<AVPixelFormat>(frame->format), m_scaleWidth, m_scaleHeight,
                                            AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler) return false;
        if (!FollowFrameColours(*frame)) return false;
        if (sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, m_rgb->data, m_rgb->linesize) !=
            m_scaleHeight)
            return false;
        const std::size_t row = static_cast<std::size_t>(m_width) * 3;
        bgr->resize(row * m_height);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(bgr->data() + row * y, m_rgb->data[0] + static_cast<std::ptrdiff_t>(m_rgb->linesize[0]) * y, row);
        *time = NextTime(frame->best_effort_timestamp);
        return true;
    }

private:
    // libswscale reads every YUV source as BT.601 unless told otherwise, so
    // an HD file tagged BT.709, or a full-range one, would reach the plug-in
    // with shifted colours. Untagged files stay BT.601, as ffmpeg reads them.
    bool FollowFrameColours(const AVFrame& frame) {
        // Setting the details rebuilds the converter's tables: only when the
        // converter or the frames' tags change, not for every frame.
        // A new converter may take the old one's address, so its input counts too.
        const Tags tags{m_scaler.get(), frame.width, frame.height, frame.format, frame.colorspace, frame.color_range};
        if (tags == m_tags) return true;
        m_tags = tags;
        int* inverse = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(m_scaler.get(), &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) < 0)
            return true;  // an RGB source: no matrix to choose
        if (frame.color_range == AVCOL_RANGE_JPEG) srcRange = 1;
        else if (frame.color_range == AVCOL_RANGE_MPEG) srcRange = 0;
        return sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(frame.colorspace), srcRange, table,
                                        dstRange, brightness, contrast, saturation) >= 0;
    }

    // The frame's own time, counted from the first frame. A frame without
    // one, or with one that does not move forward, follows its predecessor
    // by a frame, as the container needs rising times.
    std::int64_t NextTime(std::int64_t stamp) {
        std::int64_t t;
        if (stamp == AV_NOPTS_VALUE) {
            t = m_last == AV_NOPTS_VALUE ? 0 : m_last + m_frameTicks;
        } else {
            if (m_first == AV_NOPTS_VALUE) m_first = stamp;
            t = stamp - m_first;
            if (m_last != AV_NOPTS_VALUE && t <= m_last) t = m_last + m_frameTicks;
        }
        m_last = t;
        return t;
    }

    VideoDecoder m_decoder;
    ScalerPtr m_scaler;
    struct Tags {
        const SwsContext* converter;
        int width, height, format;
        AVColorSpace space;
        AVColorRange range;
        bool operator==(const Tags& o) const {
            return converter == o.converter && width == o.width && height == o.height && format == o.format &&
                   space == o.space && range == o.range;
        }
    };
    Tags m_tags{nullptr, 0, 0, -1, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED};  // what the details were set for
    FramePtr m_rgb;
    int m_scaleWidth = 0, m_scaleHeight = 0;
    int m_width = 0, m_height = 0;
    std::int64_t m_frameTicks = 1;
    std::int64_t m_first = AV_NOPTS_VALUE;
    std::int64_t m_last = AV_NOPTS_VALUE;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, int scaleWidth, int scaleHeight, int width,
                                            int height, FileInfo* info, std::string* error) {
    auto source = std::make_unique<FileSource>();
    if (!source->Open(path, scaleWidth, scaleHeight, width, height, info, error)) return nullptr;
    return source;
}

}  // namespace zavhost
