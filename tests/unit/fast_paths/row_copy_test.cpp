// Every row-copy variant against a literal reference of the frame turn:
// destination row i is source row height-1-i; 32-bit pixels copied as they
// are, 24-bit pixels followed by a 0 byte; nothing outside the rows touched.
#include "encoder/row_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

size_t SourceStride(uint32_t width, uint32_t bytesPerPixel) {
    return (size_t{width} * bytesPerPixel + 3) / 4 * 4;
}

void ReferenceTurn(uint32_t bytesPerPixel, uint8_t* dst, size_t pitch, const uint8_t* src, size_t stride,
                   uint32_t width, uint32_t height) {
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* s = src + size_t{height - 1 - i} * stride;
        uint8_t* d = dst + size_t{i} * pitch;
        for (uint32_t j = 0; j < width; ++j) {
            for (uint32_t k = 0; k < 3; ++k) {
                d[4 * j + k] = s[bytesPerPixel * j + k];
            }
            d[4 * j + 3] = bytesPerPixel == 4 ? s[4 * j + 3] : 0;
        }
    }
}

void Turn(RowCopyVariant variant, uint32_t bytesPerPixel, uint8_t* dst, size_t pitch, const uint8_t* src,
          size_t stride, uint32_t width, uint32_t height) {
    if (bytesPerPixel == 4) {
        CopyRowsFlipped32With(variant, dst, pitch, src, stride, width, height);
    } else {
        WidenRowsFlipped24With(variant, dst, pitch, src, stride, width, height);
    }
}

// A frame and a surface laid out at given misalignments; the buffers are
// exactly as large as the layout needs, so any read or write past them is
// caught by the sanitizers, and the surface starts filled with a marker.
struct Layout {
    uint32_t bytesPerPixel;
    uint32_t width;
    uint32_t height;
    size_t pitchExtra;
    size_t srcOffset;
    size_t dstOffset;
};

struct Buffers {
    std::vector<uint8_t> src;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> actual;
    size_t stride;
    size_t pitch;
};

Buffers MakeBuffers(const Layout& l, std::mt19937& rng) {
    Buffers b;
    b.stride = SourceStride(l.width, l.bytesPerPixel);
    b.pitch = size_t{l.width} * 4 + l.pitchExtra;
    b.src.resize(l.srcOffset + b.stride * l.height);
    for (uint8_t& byte : b.src) {
        byte = static_cast<uint8_t>(rng());
    }
    // The last row needs no padding after it.
    const size_t dstBytes = l.height == 0 ? 0 : b.pitch * (l.height - 1) + size_t{l.width} * 4;
    b.expected.assign(l.dstOffset + dstBytes, 0xCD);
    b.actual = b.expected;
    return b;
}

std::string Describe(const Layout& l) {
    return "bpp " + std::to_string(l.bytesPerPixel * 8) + " width " + std::to_string(l.width) + " height " +
           std::to_string(l.height) + " pitch extra " + std::to_string(l.pitchExtra) + " src offset " +
           std::to_string(l.srcOffset) + " dst offset " + std::to_string(l.dstOffset);
}

void ExpectSameAsReference(RowCopyVariant variant, const Layout& l, std::mt19937& rng) {
    Buffers b = MakeBuffers(l, rng);
    ReferenceTurn(l.bytesPerPixel, b.expected.data() + l.dstOffset, b.pitch, b.src.data() + l.srcOffset, b.stride,
                  l.width, l.height);
    Turn(variant, l.bytesPerPixel, b.actual.data() + l.dstOffset, b.pitch, b.src.data() + l.srcOffset, b.stride,
         l.width, l.height);
    ASSERT_EQ(b.expected, b.actual) << Describe(l);
}

class RowCopyVariantTest : public ::testing::TestWithParam<RowCopyVariant> {
protected:
    void SetUp() override {
        if (!IsRowCopyVariantSupported(GetParam())) {
            GTEST_SKIP() << "this CPU lacks the " << RowCopyVariantName(GetParam()) << " variant";
        }
    }
};

// Widths through every vector remainder, heights from none to several,
// pitches wider than the row and not a multiple of 16, and misaligned
// pointers on both sides.
TEST_P(RowCopyVariantTest, MatchesReferenceForAllSmallLayouts) {
    std::mt19937 rng(7);
    for (uint32_t bytesPerPixel : {3u, 4u}) {
        for (uint32_t width = 1; width <= 70; ++width) {
            for (uint32_t height : {0u, 1u, 2u, 3u, 5u}) {
                for (size_t pitchExtra : {size_t{0}, size_t{4}, size_t{13}}) {
                    for (size_t offset : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{20}}) {
                        const Layout layout{bytesPerPixel, width, height, pitchExtra, offset, (offset * 7) % 32};
                        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(GetParam(), layout, rng));
                    }
                }
            }
        }
    }
}

// Frame-sized rows take the long vector loops many times over; surfaces
// off the cache-line grid, by the same amount in every row or by another
// in each, cut every row into a head and line-aligned pieces.
TEST_P(RowCopyVariantTest, MatchesReferenceForFrameSizedRows) {
    std::mt19937 rng(11);
    const Layout layouts[] = {
        {4, 1920, 9, 0, 0, 0},   {3, 1920, 9, 0, 0, 0},   {4, 1917, 7, 60, 5, 36},
        {3, 1917, 7, 60, 5, 36}, {3, 1283, 4, 6, 2, 1},   {4, 1283, 4, 6, 2, 1},
        {4, 1920, 8, 0, 0, 16},  {3, 1920, 8, 0, 0, 16},  {3, 1283, 9, 4, 1, 12},
        {4, 1283, 9, 4, 1, 12},
        // Streaming rows start with four-byte stores up to the vectors'
        // alignment and end with them after the last vector: rows 4 and 8
        // bytes past it, with a remainder of 1 to 7 pixels after the blocks.
        {4, 1925, 5, 4, 0, 4},   {3, 1925, 5, 4, 0, 4},   {4, 1927, 5, 0, 3, 8},
        {3, 1927, 5, 0, 3, 8},   {4, 1931, 3, 8, 1, 28},  {3, 1931, 3, 8, 1, 28},
    };
    for (const Layout& layout : layouts) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(GetParam(), layout, rng));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RowCopyVariantTest,
                         ::testing::Values(RowCopyVariant::kPlain, RowCopyVariant::kSsse3,
                                           RowCopyVariant::kSsse3Stream, RowCopyVariant::kAvx2,
                                           RowCopyVariant::kAvx2Stream),
                         [](const ::testing::TestParamInfo<RowCopyVariant>& param) {
                             return std::string(RowCopyVariantName(param.param));
                         });

// The automatic entry points, below and above the size where they switch
// to streaming stores.
TEST(RowCopyAutomatic, MatchesReferenceOnBothSidesOfTheStreamingSize) {
    std::mt19937 rng(3);
    for (uint32_t bytesPerPixel : {3u, 4u}) {
        for (uint32_t height : {2u, 1100u}) {
            const Layout l{bytesPerPixel, 1001, height, 12, 1, 8};
            Buffers b = MakeBuffers(l, rng);
            ReferenceTurn(l.bytesPerPixel, b.expected.data() + l.dstOffset, b.pitch, b.src.data() + l.srcOffset,
                          b.stride, l.width, l.height);
            if (bytesPerPixel == 4) {
                CopyRowsFlipped32(b.actual.data() + l.dstOffset, b.pitch, b.src.data() + l.srcOffset, b.stride,
                                  l.width, l.height);
            } else {
                WidenRowsFlipped24(b.actual.data() + l.dstOffset, b.pitch, b.src.data() + l.srcOffset, b.stride,
                                   l.width, l.height);
            }
            ASSERT_EQ(b.expected, b.actual) << Describe(l);
        }
    }
}

// The rule behind the automatic entry points, as a function of the CPU's
// features and the frame's size: the widest vectors the CPU has, streaming
// from the streaming size on.
TEST(RowCopyChoice, FollowsTheCpuFeaturesAndTheFrameSize) {
    CpuFeatures none;
    CpuFeatures ssse3;
    ssse3.sse2 = ssse3.ssse3 = true;
    CpuFeatures avx2 = ssse3;
    avx2.avx2 = true;
    const size_t justBelow = kRowCopyStreamingBytes - 1;
    const size_t fullHd = size_t{1920} * 4 * 1080;
    const size_t uhd = size_t{3840} * 4 * 2160;
    const struct {
        const CpuFeatures& cpu;
        size_t bytes;
        RowCopyVariant expected;
    } cases[] = {
        {none, 64, RowCopyVariant::kPlain},
        {none, uhd, RowCopyVariant::kPlain},
        {ssse3, justBelow, RowCopyVariant::kSsse3},
        {ssse3, kRowCopyStreamingBytes, RowCopyVariant::kSsse3Stream},
        {ssse3, fullHd, RowCopyVariant::kSsse3Stream},
        {avx2, 64, RowCopyVariant::kAvx2},
        {avx2, justBelow, RowCopyVariant::kAvx2},
        {avx2, kRowCopyStreamingBytes, RowCopyVariant::kAvx2Stream},
        {avx2, fullHd, RowCopyVariant::kAvx2Stream},
        {avx2, uhd, RowCopyVariant::kAvx2Stream},
    };
    for (const auto& c : cases) {
        const RowCopyChoice choice = ChooseRowCopyVariantFor(c.cpu, c.bytes);
        EXPECT_EQ(RowCopyVariantName(c.expected), std::string(RowCopyVariantName(choice.variant)))
            << "ssse3 " << c.cpu.ssse3 << " avx2 " << c.cpu.avx2 << " bytes " << c.bytes;
        ASSERT_NE(choice.reason, nullptr);
        EXPECT_NE(std::string(choice.reason), "");
    }
    // This CPU's choice is one it can run.
    EXPECT_TRUE(IsRowCopyVariantSupported(ChooseRowCopyVariant(fullHd).variant));
}

// Known bytes, so that the reference itself cannot drift: a 2x2 bottom-up
// frame stored with its second memory row first, and 24-bit pixels from
// 12-byte rows (width 3 rounds 9 bytes up) widened with a zero byte.
TEST(RowCopyAutomatic, TurnsKnownFramesAsExpected) {
    const std::vector<uint8_t> rows32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> surface32(16);
    CopyRowsFlipped32(surface32.data(), 8, rows32.data(), 8, 2, 2);
    EXPECT_EQ(surface32, (std::vector<uint8_t>{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));

    const std::vector<uint8_t> rows24 = {0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE,
                                         7,    8,    9,    10, 11, 12, 13, 14, 15, 0xEE, 0xEE, 0xEE};
    std::vector<uint8_t> surface24(24);
    WidenRowsFlipped24(surface24.data(), 12, rows24.data(), 12, 3, 2);
    EXPECT_EQ(surface24, (std::vector<uint8_t>{7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0,
                                               0x10, 0x20, 0x30, 0, 1, 2, 3, 0, 4, 5, 6, 0}));
}

}  // namespace
