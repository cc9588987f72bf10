#include <cstring>

#include "frame_source.h"
#include "test_pattern.h"

namespace zavhost {
namespace {

class PatternSource : public FrameSource {
public:
    PatternSource(int width, int height) : m_width(width), m_height(height) {}
    bool Next(std::vector<std::uint8_t>* bgr, std::int64_t* time) override {
        *time = m_frame;
        *bgr = RenderTestPattern(m_width, m_height, m_frame++);
        return true;
    }

private:
    int m_width;
    int m_height;
    int m_frame = 0;
};

}  // namespace

std::unique_ptr<FrameSource> MakePatternSource(int width, int height) {
    return std::make_unique<PatternSource>(width, height);
}

std::size_t DibRowSize(int width, int bytesPerPixel) {
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, stored as 16.
    return (static_cast<std::size_t>(width) * bytesPerPixel + 3) & ~static_cast<std::size_t>(3);
}

void PackDib(const std::vector<std::uint8_t>& bgr, int width, int height, int bytesPerPixel,
             std::vector<std::uint8_t>* dib) {
    const std::size_t rowSize = DibRowSize(width, bytesPerPixel);
    dib->assign(rowSize * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = bgr.data() + static_cast<std::size_t>(y) * width * 3;
        // The top picture row goes to the last DIB row. Padding bytes keep the zero from assign.
        std::uint8_t* dst = dib->data() + static_cast<std::size_t>(height - 1 - y) * rowSize;
        if (bytesPerPixel == 3) {
            std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            dst[x * 4 + 0] = src[x * 3 + 0];
            dst[x * 4 + 1] = src[x * 3 + 1];
            dst[x * 4 + 2] = src[x * 3 + 2];
            dst[x * 4 + 3] = 0xFF;
        }
    }
}

}  // namespace zavhost
