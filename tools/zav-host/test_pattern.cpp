/*
 * Renders one frame of a synthetic moving picture from nothing but its size and frame number. A
 * 256-entry sine table, built once on first use, colours the background, and a solid square is
 * laid over it. No state passes from frame to frame, so frames may be made in any order.
 */
#include "test_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zavhost {
namespace {

const std::array<std::uint8_t, 256>& Wave() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<std::uint8_t>(128 + std::lround(96 * std::sin(i * 2 * M_PI / 256)));
        return t;
    }();
    return table;
}

}  // namespace

std::vector<std::uint8_t> RenderTestPattern(int width, int height, int frame) {
    const auto& wave = Wave();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // The square crosses the picture in about four seconds at 30 fps.
    const int side = std::max(8, height / 6);
    const int span = std::max(1, width - side);
    // Bounces between the edges: at 640x480, side is 80 and span 560, so frame 100 gives 600, past
    // span, and sx = 560 - 40 = 520.
    const int sx = (frame * 6) % (2 * span) < span ? (frame * 6) % span : span - (frame * 6) % span;
    const int sy = (height - side) / 2 + static_cast<int>((height / 4) * std::sin(frame / 15.0));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + x * 3;
            const bool inSquare = x >= sx && x < sx + side && y >= sy && y < sy + side;
            if (inSquare) {
                p[0] = 40, p[1] = 220, p[2] = 250;
                continue;
            }
            p[0] = wave[((x + y) * 256 / 311 + frame * 3) & 255];
            p[1] = wave[(y * 256 / 173 + frame * 2) & 255];
            p[2] = wave[(x * 256 / 229 + frame * 4) & 255];
        }
    }
    return pixels;
}

}  // namespace zavhost
