#include "pcm_slice.h"

#include <stdexcept>

#include "cabac_writer.h"

namespace zavva {
namespace {

void WriteSamples(const PlanarPicture& picture, int mbAddr, BitWriter* out) {
    const int mbX = mbAddr % picture.widthInMbs;
    const int mbY = mbAddr / picture.widthInMbs;
    for (int y = 0; y < 16; ++y) {
        const std::uint8_t* row = picture.luma + (static_cast<std::size_t>(mbY) * 16 + y) * picture.lumaPitch + mbX * 16;
        for (int x = 0; x < 16; ++x) out->Bits(row[x], 8);
    }
    for (int plane = 0; plane < 2; ++plane) {
        for (int y = 0; y < 8; ++y) {
            const std::uint8_t* row =
                picture.chroma + (static_cast<std::size_t>(mbY) * 8 + y) * picture.chromaPitch + mbX * 16;
            for (int x = 0; x < 8; ++x) out->Bits(row[2 * x + plane], 8);
        }
    }
}

// Neighbours count only inside the slice: left in the same row, above one row up.
struct Neighbours {
    bool left;
    bool above;
};

Neighbours NeighboursOf(const SliceLayout& layout, int widthInMbs, int mbAddr) {
    return {mbAddr % widthInMbs != 0 && mbAddr - 1 >= layout.firstMb, mbAddr - widthInMbs >= layout.firstMb};
}

void WriteCavlc(const SliceLayout& layout, const PlanarPicture& picture, BitWriter* out) {
    // I_PCM is mb_type 25 of an I slice; P and B slices number their own
    // types first (5 and 23 of them).
    const std::uint32_t mbType = layout.kind == SliceKind::I ? 25 : layout.kind == SliceKind::P ? 30 : 48;
    for (int i = 0; i < layout.mbCount; ++i) {
        if (layout.kind != SliceKind::I) out->Ue(0);  // mb_skip_run
        out->Ue(mbType);
        out->AlignWith(0);
        WriteSamples(picture, layout.firstMb + i, out);
    }
    out->Bit(1);
    out->AlignWith(0);
}

void WriteCabac(const SliceLayout& layout, const PlanarPicture& picture, BitWriter* out) {
    out->AlignWith(1);  // cabac_alignment_one_bit
    CabacWriter coder(out, layout.kind == SliceKind::I, layout.cabacInitIdc, layout.sliceQp);
    for (int i = 0; i < layout.mbCount; ++i) {
        const int mbAddr = layout.firstMb + i;
        const Neighbours n = NeighboursOf(layout, picture.widthInMbs, mbAddr);
        // No neighbour is ever skipped or of type I_NxN, B_Skip or
        // B_Direct_16x16: each one that exists adds one to the context.
        const int nearby = (n.left ? 1 : 0) + (n.above ? 1 : 0);
        switch (layout.kind) {
        case SliceKind::I:
            coder.Decision(3 + nearby, 1);
            break;
        case SliceKind::P:
            coder.Decision(11 + nearby, 0);  // mb_skip_flag
            coder.Decision(14, 1);           // prefix: intra
            coder.Decision(17, 1);           // suffix: not I_NxN
            break;
        case SliceKind::B:
            coder.Decision(24 + nearby, 0);  // mb_skip_flag
            // prefix 111101: intra
            coder.Decision(27 + nearby, 1);
            coder.Decision(30, 1);
            coder.Decision(31, 1);  // after a 1, the third bin's context is 27 + 4
            coder.Decision(32, 1);
            coder.Decision(32, 0);
            coder.Decision(32, 1);
            coder.Decision(32, 1);  // suffix: not I_NxN
            break;
        }
        coder.Terminate(1);  // I_PCM rather than an I_16x16 type
        out->AlignWith(0);
        WriteSamples(picture, mbAddr, out);
        coder.Restart();
        coder.Terminate(i + 1 == layout.mbCount ? 1 : 0);  // end_of_slice_flag
    }
    // The flush ended in the stop bit.
    out->AlignWith(0);
}

void WriteFlat(const SliceLayout& layout, int widthInMbs, BitWriter* out) {
    if (!layout.cabac) {
        if (layout.kind != SliceKind::I) {
            out->Ue(static_cast<std::uint32_t>(layout.mbCount));  // mb_skip_run
        } else {
            for (int i = 0; i < layout.mbCount; ++i) {
                out->Ue(3);  // I_16x16, DC prediction, no coded blocks
                out->Ue(0);  // intra_chroma_pred_mode: DC
                out->Ue(0);  // mb_qp_delta
                out->Bit(1); // coeff_token of the luma DC: no coefficients
            }
        }
        out->Bit(1);
        out->AlignWith(0);
        return;
    }
    out->AlignWith(1);
    CabacWriter coder(out, layout.kind == SliceKind::I, layout.cabacInitIdc, layout.sliceQp);
    for (int i = 0; i < layout.mbCount; ++i) {
        if (layout.kind == SliceKind::I) {
            const Neighbours n = NeighboursOf(layout, widthInMbs, layout.firstMb + i);
            coder.Decision(3 + (n.left ? 1 : 0) + (n.above ? 1 : 0), 1);  // not I_NxN
            coder.Terminate(0);                                          // not I_PCM
            coder.Decision(6, 0);                                        // no luma AC
            coder.Decision(7, 0);                                        // no chroma
            coder.Decision(9, 1);                                        // prediction mode 2 (DC)
            coder.Decision(10, 0);
            coder.Decision(64, 0);  // chroma DC; no neighbour's mode is other than 0
            coder.Decision(60, 0);  // mb_qp_delta 0
            // A missing neighbour of an intra macroblock counts as coded.
            coder.Decision(85 + (n.left ? 0 : 1) + (n.above ? 0 : 2), 0);
        } else {
            // No neighbour is ever coded: the context stays at its base.
            coder.Decision(layout.kind == SliceKind::P ? 11 : 24, 1);
        }
        coder.Terminate(i + 1 == layout.mbCount ? 1 : 0);
    }
    out->AlignWith(0);
}

}  // namespace

void WriteFlatSliceData(const SliceLayout& layout, int widthInMbs, BitWriter* out) {
    if (layout.firstMb < 0 || layout.mbCount <= 0 || widthInMbs <= 0) throw std::out_of_range("slice outside the picture");
    WriteFlat(layout, widthInMbs, out);
}

void WritePcmSliceData(const SliceLayout& layout, const PlanarPicture& picture, BitWriter* out) {
    const int total = picture.widthInMbs * picture.heightInMbs;
    if (layout.firstMb < 0 || layout.mbCount <= 0 || layout.firstMb + layout.mbCount > total)
        throw std::out_of_range("slice outside the picture");
    if (layout.cabac) {
        WriteCabac(layout, picture, out);
    } else {
        WriteCavlc(layout, picture, out);
    }
}

}  // namespace zavva
