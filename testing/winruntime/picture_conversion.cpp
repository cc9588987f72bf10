#include "picture_conversion.h"

#include <vector>

namespace winrt {
namespace {

// 16.16 fixed-point source coordinate of destination sample i, pixel
// centres aligned, clamped to the picture.
struct Tap {
    int index0;
    int index1;
    int weight1;  // 0..65536 for index1
};

std::vector<Tap> Taps(int from, int to) {
    std::vector<Tap> taps(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        // Scaling 4 samples to 2 gives 32768 and 163840, that is 0.5 and 2.5: sample 0 blends
        // sources 0 and 1 equally, sample 1 blends 2 and 3. When enlarging, the first centres can
        // be negative, hence the clamp.
        const std::int64_t centre = ((2 * static_cast<std::int64_t>(i) + 1) * from * 65536) / (2 * to) - 32768;
        std::int64_t pos = centre < 0 ? 0 : centre;
        const std::int64_t last = static_cast<std::int64_t>(from - 1) * 65536;
        if (pos > last) pos = last;
        Tap& t = taps[static_cast<std::size_t>(i)];
        t.index0 = static_cast<int>(pos >> 16);
        // At the last source sample both indices are equal, so nothing is read past the row or
        // column.
        t.index1 = t.index0 + 1 < from ? t.index0 + 1 : t.index0;
        t.weight1 = static_cast<int>(pos & 0xFFFF);
    }
    return taps;
}

struct Rgb {
    int r, g, b;
};

// Adding 32768 rounds to nearest: Lerp(10, 21, 32768) is 15.5 and gives 16.
int Lerp(int a, int b, int w) { return static_cast<int>((a * static_cast<std::int64_t>(65536 - w) + b * static_cast<std::int64_t>(w) + 32768) >> 16); }

// Blends across in both source rows, then down between them. Each step rounds to an integer, so
// another order could change the last bit of a sample.
Rgb Sample(const Rgb4Picture& p, const Tap& x, const Tap& y) {
    const std::uint8_t* r0 = p.pixels + static_cast<std::ptrdiff_t>(y.index0) * p.pitch;
    const std::uint8_t* r1 = p.pixels + static_cast<std::ptrdiff_t>(y.index1) * p.pitch;
    int out[3];
    for (int c = 0; c < 3; ++c) {
        const int top = Lerp(r0[x.index0 * 4 + c], r0[x.index1 * 4 + c], x.weight1);
        const int bottom = Lerp(r1[x.index0 * 4 + c], r1[x.index1 * 4 + c], x.weight1);
        out[c] = Lerp(top, bottom, y.weight1);
    }
    // Source bytes run blue, green, red, so the order is turned round here.
    return Rgb{out[2], out[1], out[0]};
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// 8-bit fixed-point rows for R, G, B; each chroma row sums to 0 so that
// grey stays at 128, each luma row to the range's span.
struct Coefficients {
    int y[3], u[3], v[3];
    int lumaOffset;
};

const Coefficients& CoefficientsOf(const YcbcrConversion& c) {
    static const Coefficients kBt601Limited{{66, 129, 25}, {-38, -74, 112}, {112, -94, -18}, 16};
    static const Coefficients kBt601Full{{77, 150, 29}, {-43, -85, 128}, {128, -107, -21}, 0};
    static const Coefficients kBt709Limited{{47, 157, 16}, {-26, -86, 112}, {112, -102, -10}, 16};
    static const Coefficients kBt709Full{{54, 183, 19}, {-29, -99, 128}, {128, -116, -12}, 0};
    if (c.bt709) return c.fullRange ? kBt709Full : kBt709Limited;
    return c.fullRange ? kBt601Full : kBt601Limited;
}

int Dot(const int (&k)[3], int r, int g, int b) { return (k[0] * r + k[1] * g + k[2] * b + 128) >> 8; }

}  // namespace

void ConvertRgb4ToNv12(const Rgb4Picture& from, const Nv12Picture& to, const YcbcrConversion& conversion) {
    const Coefficients& coefficients = CoefficientsOf(conversion);
    const std::vector<Tap> xs = Taps(from.width, to.width);
    const std::vector<Tap> ys = Taps(from.height, to.height);
    std::vector<Rgb> rows[2] = {std::vector<Rgb>(static_cast<std::size_t>(to.width)),
                                std::vector<Rgb>(static_cast<std::size_t>(to.width))};
    for (int y = 0; y < to.height; y += 2) {
        // An odd height leaves the last chroma row with one luma row.
        const int lines = y + 1 < to.height ? 2 : 1;
        for (int k = 0; k < lines; ++k) {
            std::uint8_t* luma = to.luma + static_cast<std::ptrdiff_t>(y + k) * to.lumaPitch;
            for (int x = 0; x < to.width; ++x) {
                rows[k][static_cast<std::size_t>(x)] = Sample(from, xs[static_cast<std::size_t>(x)],
                                                              ys[static_cast<std::size_t>(y + k)]);
                const Rgb& p = rows[k][static_cast<std::size_t>(x)];
                luma[x] = Clamp(Dot(coefficients.y, p.r, p.g, p.b) + coefficients.lumaOffset);
            }
        }
        // Chroma of each 2x2 block from the mean of its samples inside the
        // picture: four, or two or one at an odd last column or row.
        std::uint8_t* chroma = to.chroma + static_cast<std::ptrdiff_t>(y / 2) * to.chromaPitch;
        for (int x = 0; x < to.width; x += 2) {
            const int columns = x + 1 < to.width ? 2 : 1;
            const int n = lines * columns;
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < lines; ++k)
                for (int j = 0; j < columns; ++j) {
                    const Rgb& p = rows[k][static_cast<std::size_t>(x + j)];
                    r += p.r, g += p.g, b += p.b;
                }
            r = (r + n / 2) / n, g = (g + n / 2) / n, b = (b + n / 2) / n;
            chroma[x] = Clamp(Dot(coefficients.u, r, g, b) + 128);
            chroma[x + 1] = Clamp(Dot(coefficients.v, r, g, b) + 128);
        }
    }
}

}  // namespace winrt
