// The bit-level pieces of the stand-in's H.264 writer and its conversion;
// whole streams are judged by a real decoder in the end-to-end tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "picture_conversion.h"
#include "rbsp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RbspWriter, ExpGolombCodes) {
    struct Case {
        int kind;  // 0 ue, 1 se
        std::int32_t value;
        Bytes bytes;  // after trailing bits
    };
    const Case cases[] = {
        {0, 0, {0xC0}},        // 1 + stop
        {0, 1, {0x50}},        // 010 + stop
        {0, 25, {0x0D, 0x40}}, // 000011010 + stop
        {1, 1, {0x50}},        // code 1
        {1, -1, {0x70}},       // code 2: 011
        {1, 2, {0x24}},        // code 3: 00100
        {0, 65534, {0x00, 0x01, 0xFF, 0xFF}},  // 15 zeros, 16 bits of 65535, the stop bit last
    };
    for (const Case& c : cases) {
        winrt::RbspWriter w;
        if (c.kind == 0) w.Ue(static_cast<std::uint32_t>(c.value));
        else w.Se(c.value);
        w.TrailingBits();
        EXPECT_EQ(w.Bytes(), c.bytes) << c.kind << " " << c.value;
    }
}

TEST(RbspWriter, EmulationPreventionAfterTwoZeros) {
    struct Case {
        Bytes rbsp;
        Bytes nal;  // after the start code and header byte
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0x00, 0x00, 0x04}, {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x04}},
        {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00, 0x03, 0x03}},
        {{0x00, 0x80}, {0x00, 0x80}},
    };
    for (const Case& c : cases) {
        Bytes out;
        winrt::AppendNalUnit(3, 5, c.rbsp, &out);
        Bytes expected = {0, 0, 0, 1, 0x65};
        expected.insert(expected.end(), c.nal.begin(), c.nal.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(PictureConversion, GreysKeepTheirLevelThroughScaling) {
    // 6x4 grey picture at pitch 28 (a padded row) to 4x2: luma and chroma flat.
    std::vector<std::uint8_t> rgb(28 * 4, 0xEE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>(y * 28 + x * 4 + c)] = 128;
    std::vector<std::uint8_t> luma(4 * 2, 0), chroma(4 * 1, 0);
    winrt::ConvertRgb4ToNv12({rgb.data(), 28, 6, 4}, {luma.data(), 4, chroma.data(), 4, 4, 2}, {});
    EXPECT_EQ(luma, std::vector<std::uint8_t>(8, 126));  // 16 + 219 * 128 / 255, truncated
    EXPECT_EQ(chroma, std::vector<std::uint8_t>(4, 128));
}

TEST(PictureConversion, PrimariesAtFullSize) {
    // Blue, green, red, white pixels as bytes B, G, R, x; one 2x2 block.
    const std::uint8_t rgb[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
    std::uint8_t luma[4] = {}, chroma[2] = {};
    winrt::ConvertRgb4ToNv12({rgb, 8, 2, 2}, {luma, 2, chroma, 2, 2, 2}, {});
    EXPECT_EQ(luma[0], 41);   // blue
    EXPECT_EQ(luma[1], 144);  // green
    EXPECT_EQ(luma[2], 82);   // red
    EXPECT_EQ(luma[3], 235);  // white
}

struct ConversionCase {
    const char* name;
    bool bt709, fullRange;
    double kr, kb;
};

class ColourMatrices : public ::testing::TestWithParam<ConversionCase> {};

INSTANTIATE_TEST_SUITE_P(Conversions, ColourMatrices,
                         ::testing::Values(ConversionCase{"Bt601Limited", false, false, 0.299, 0.114},
                                           ConversionCase{"Bt601Full", false, true, 0.299, 0.114},
                                           ConversionCase{"Bt709Limited", true, false, 0.2126, 0.0722},
                                           ConversionCase{"Bt709Full", true, true, 0.2126, 0.0722}),
                         [](const ::testing::TestParamInfo<ConversionCase>& p) { return std::string(p.param.name); });

// Flat colours against the matrix's own formula: within one step of the
// exact value, black and white exactly at the range's ends, grey chroma at 128.
TEST_P(ColourMatrices, FlatColoursFollowTheFormula) {
    const ConversionCase c = GetParam();
    const int colours[][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                              {0, 0, 255}, {128, 128, 128}, {180, 60, 20}, {16, 200, 90}};
    for (const auto& rgb : colours) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(rgb[2]),
                                                                 static_cast<std::uint8_t>(rgb[1]),
                                                                 static_cast<std::uint8_t>(rgb[0]), 0});
        std::uint8_t luma[4] = {}, chroma[2] = {};
        winrt::ConvertRgb4ToNv12({pixels.data(), 8, 2, 2}, {luma, 2, chroma, 2, 2, 2}, {c.bt709, c.fullRange});
        const double y = c.kr * rgb[0] + (1 - c.kr - c.kb) * rgb[1] + c.kb * rgb[2];
        const double cb = (rgb[2] - y) / (2 * (1 - c.kb)), cr = (rgb[0] - y) / (2 * (1 - c.kr));
        const double ys = c.fullRange ? 1.0 : 219.0 / 255, cs = c.fullRange ? 1.0 : 224.0 / 255;
        const double expect[3] = {(c.fullRange ? 0 : 16) + ys * y, 128 + cs * cb, 128 + cs * cr};
        const int got[3] = {luma[0], chroma[0], chroma[1]};
        for (int k = 0; k < 3; ++k) {
            const double clamped = expect[k] < 0 ? 0 : expect[k] > 255 ? 255 : expect[k];
            EXPECT_NEAR(clamped, got[k], 1.0) << "component " << k << " of " << rgb[0] << "," << rgb[1] << ","
                                              << rgb[2];
        }
        if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
            EXPECT_EQ(128, chroma[0]);
            EXPECT_EQ(128, chroma[1]);
        }
    }
    std::uint8_t white[16], black[16] = {};
    std::fill(std::begin(white), std::end(white), 255);
    std::uint8_t luma[4] = {}, chroma[2] = {};
    winrt::ConvertRgb4ToNv12({white, 8, 2, 2}, {luma, 2, chroma, 2, 2, 2}, {c.bt709, c.fullRange});
    EXPECT_EQ(c.fullRange ? 255 : 235, luma[0]);
    winrt::ConvertRgb4ToNv12({black, 8, 2, 2}, {luma, 2, chroma, 2, 2, 2}, {c.bt709, c.fullRange});
    EXPECT_EQ(c.fullRange ? 0 : 16, luma[0]);
}

// An odd picture converts whole: its last column and row take luma, and
// their chroma comes from the samples inside, as the same picture with that
// column and row doubled gives it. Nothing is written past the picture.
TEST(PictureConversion, AnOddLastColumnAndRowAreConverted) {
    const std::uint8_t colours[3][3][3] = {
        {{255, 255, 255}, {200, 180, 160}, {255, 0, 0}},
        {{10, 90, 250}, {255, 255, 255}, {255, 0, 0}},
        {{0, 0, 255}, {0, 0, 200}, {0, 255, 0}},
    };
    std::vector<std::uint8_t> odd(3 * 3 * 4, 0), even(4 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = colours[y < 3 ? y : 2][x < 3 ? x : 2][c];
                even[static_cast<std::size_t>((y * 4 + x) * 4 + c)] = v;
                if (x < 3 && y < 3) odd[static_cast<std::size_t>((y * 3 + x) * 4 + c)] = v;
            }
    constexpr std::uint8_t kUntouched = 0xA5;
    std::vector<std::uint8_t> oddLuma(6 * 3, kUntouched), oddChroma(6 * 3, kUntouched);
    std::vector<std::uint8_t> evenLuma(4 * 4), evenChroma(4 * 2);
    winrt::ConvertRgb4ToNv12({odd.data(), 12, 3, 3}, {oddLuma.data(), 6, oddChroma.data(), 6, 3, 3}, {});
    winrt::ConvertRgb4ToNv12({even.data(), 16, 4, 4}, {evenLuma.data(), 4, evenChroma.data(), 4, 4, 4}, {});
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(oddLuma[static_cast<std::size_t>(y * 6 + x)], evenLuma[static_cast<std::size_t>(y * 4 + x)])
                << x << "," << y;
        for (int x = 3; x < 6; ++x) EXPECT_EQ(oddLuma[static_cast<std::size_t>(y * 6 + x)], kUntouched);
    }
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(oddChroma[static_cast<std::size_t>(y * 6 + x)], evenChroma[static_cast<std::size_t>(y * 4 + x)])
                << x << "," << y;
        for (int x = 4; x < 6; ++x) EXPECT_EQ(oddChroma[static_cast<std::size_t>(y * 6 + x)], kUntouched);
    }
    for (int x = 0; x < 6; ++x) EXPECT_EQ(oddChroma[static_cast<std::size_t>(12 + x)], kUntouched);
}

}  // namespace
