/*
 * Serves a video file's frames as packed blue, green, red bytes of one fixed size. Open settles
 * that size and reports the file's own size and rate; each Next then decodes one frame and scales
 * it into the caller's buffer. Next relies on a successful Open.
 */
#include <cmath>

#include "av_handles.h"
#include "frame_source.h"

namespace zavhost {
namespace {

class FileSource : public FrameSource {
public:
    bool Open(const std::string& path, int width, int height, FileInfo* info, std::string* error) {
        if (!m_decoder.Open(path, error)) return false;
        AVCodecContext* codec = m_decoder.Codec();
        info->width = codec->width;
        info->height = codec->height;
        const AVRational rate = av_guess_frame_rate(m_decoder.Format(), m_decoder.Stream(), nullptr);
        // Rounds to whole frames: 30000/1001 is about 29.97 and gives 30.
        info->fps = rate.num > 0 && rate.den > 0 ? static_cast<int>(std::lround(av_q2d(rate))) : 0;
        // Each side falls back on its own, so a width given alone keeps the file's height.
        m_width = width ? width : codec->width;
        m_height = height ? height : codec->height;
        if (m_width <= 0 || m_height <= 0) {
            *error = path + ": the video has no size";
            return false;
        }
        return true;
    }

    bool Next(std::vector<std::uint8_t>* bgr) override {
        AVFrame* frame = m_decoder.Next();
        if (!frame) return false;
        // The scaler follows the decoded frames, whose size may change.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame->width, frame->height,
                                            static_cast<AVPixelFormat>(frame->format), m_width, m_height,
                                            AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_scaler) return false;
        // Rows carry no padding; at 1280x720 this is 2764800 bytes.
        bgr->resize(static_cast<std::size_t>(m_width) * m_height * 3);
        std::uint8_t* planes[1] = {bgr->data()};
        const int strides[1] = {m_width * 3};
        sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        return true;
    }

private:
    VideoDecoder m_decoder;
    // sws_getCachedContext either returns the context it is given or frees it and makes another,
    // so Next must release ownership before the call.
    ScalerPtr m_scaler;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, int width, int height, FileInfo* info,
                                            std::string* error) {
    auto source = std::make_unique<FileSource>();
    if (!source->Open(path, width, height, info, error)) return nullptr;
    return source;
}

}  // namespace zavhost
