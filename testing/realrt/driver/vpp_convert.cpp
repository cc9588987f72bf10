#include "vpp_convert.h"

#include <libyuv/scale_argb.h>

#include <vector>

namespace zavva {
namespace {

bool Inside(const Rect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= width && r.y + r.height <= height;
}

struct Coefficients {
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

// 8-bit fixed point (x256) of the limited-range matrices.
constexpr Coefficients kBt601{66, 129, 25, -38, -74, 112, 112, -94, -18};
constexpr Coefficients kBt709{47, 157, 16, -26, -87, 112, 112, -102, -10};

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool ConvertRgbToNv12(const RgbPicture& in, Rect from, const Nv12Target& out, Rect to, Matrix matrix) {
    if (!Inside(from, in.width, in.height) || !Inside(to, out.width, out.height)) return false;
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(to.width) * to.height * 4);
    const std::uint8_t* src = in.data + static_cast<std::size_t>(from.y) * in.pitch + static_cast<std::size_t>(from.x) * 4;
    if (libyuv::ARGBScale(src, static_cast<int>(in.pitch), from.width, from.height, scaled.data(), to.width * 4,
                          to.width, to.height, libyuv::kFilterBilinear) != 0)
        return false;
    const Coefficients& c = matrix == Matrix::Bt709 ? kBt709 : kBt601;
    for (int y = 0; y < to.height; ++y) {
        const std::uint8_t* p = scaled.data() + static_cast<std::size_t>(y) * to.width * 4;
        std::uint8_t* luma = out.luma + static_cast<std::size_t>(to.y + y) * out.lumaPitch + to.x;
        for (int x = 0; x < to.width; ++x, p += 4) {
            luma[x] = Clamp(((c.yr * p[2] + c.yg * p[1] + c.yb * p[0] + 128) >> 8) + 16);
        }
    }
    // Chroma from the average of each 2x2 block (a lone last row or column
    // stands for itself).
    for (int y = 0; y < to.height; y += 2) {
        std::uint8_t* chroma = out.chroma + static_cast<std::size_t>((to.y + y) / 2) * out.chromaPitch + (to.x & ~1);
        for (int x = 0; x < to.width; x += 2) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2 && y + dy < to.height; ++dy) {
                for (int dx = 0; dx < 2 && x + dx < to.width; ++dx) {
                    const std::uint8_t* p = scaled.data() + (static_cast<std::size_t>(y + dy) * to.width + x + dx) * 4;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    ++n;
                }
            }
            r /= n;
            g /= n;
            b /= n;
            chroma[x] = Clamp(((c.ur * r + c.ug * g + c.ub * b + 128) >> 8) + 128);
            chroma[x + 1] = Clamp(((c.vr * r + c.vg * g + c.vb * b + 128) >> 8) + 128);
        }
    }
    return true;
}

}  // namespace zavva
