// Slice data made of I_PCM macroblocks, which carry the picture's samples
// as they are, after a slice header the runtime wrote. Any slice type works:
// P and B slices may hold intra macroblocks, and I_PCM ones need no
// reference, so the decoded picture equals the source exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_writer.h"

namespace zavva {

enum class SliceKind { P, B, I };

struct PlanarPicture {  // NV12
    const std::uint8_t* luma = nullptr;
    const std::uint8_t* chroma = nullptr;  // interleaved Cb, Cr
    std::size_t lumaPitch = 0;
    std::size_t chromaPitch = 0;
    int widthInMbs = 0;
    int heightInMbs = 0;
};

struct SliceLayout {
    SliceKind kind = SliceKind::I;
    bool cabac = false;
    int cabacInitIdc = 0;
    int sliceQp = 26;
    int firstMb = 0;
    int mbCount = 0;
};

// Bytes an I_PCM macroblock takes at least, for budgets.
constexpr std::size_t kPcmMacroblockBytes = 384;

// Appends the slice data and the trailing bits to a writer that holds the
// slice header's bits (after the NAL header byte).
void WritePcmSliceData(const SliceLayout& layout, const PlanarPicture& picture, BitWriter* out);

// Slice data of a few bits a macroblock, for a picture whose samples do not
// fit the encoder's buffer: P and B slices skip every macroblock, I slices
// predict each one flat (16x16 DC, no residual). The picture is lost, the
// stream stays valid, as when a real encoder runs out of bits.
void WriteFlatSliceData(const SliceLayout& layout, int widthInMbs, BitWriter* out);

}  // namespace zavva
