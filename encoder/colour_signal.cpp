#include "encoder/colour_signal.h"

#include <cstring>

namespace {

constexpr uint32_t kHdRows = 720;

// Code points of the H.264 VUI (ISO/IEC 23091-2).
constexpr mfxU16 kVideoFormatUnspecified = 5;
constexpr mfxU16 kBt709 = 1;
// SMPTE 170M for every picture below 720 rows: its matrix is BT.601's, and
// the rows do not tell a 525-line source from a 625-line one, whose
// primaries differ only slightly and are not what a screen's RGB was anyway.
constexpr mfxU16 kSmpte170m = 6;

}  // namespace

ZavColourMatrix ColourMatrixForHeight(uint32_t encodedHeight) {
    return encodedHeight >= kHdRows ? ZavColourMatrix::Bt709 : ZavColourMatrix::Bt601;
}

void FillVppSignalInfo(ZavColourMatrix matrix, mfxExtVPPVideoSignalInfo* info) {
    std::memset(info, 0, sizeof(*info));
    info->Header.BufferId = MFX_EXTBUFF_VPP_VIDEO_SIGNAL_INFO;
    info->Header.BufferSz = sizeof(*info);
    // The RGB side has no YCbCr matrix; its samples span 0..255.
    info->In.TransferMatrix = MFX_TRANSFERMATRIX_UNKNOWN;
    info->In.NominalRange = MFX_NOMINALRANGE_0_255;
    info->Out.TransferMatrix = matrix == ZavColourMatrix::Bt709 ? MFX_TRANSFERMATRIX_BT709 : MFX_TRANSFERMATRIX_BT601;
    info->Out.NominalRange = MFX_NOMINALRANGE_16_235;
}

void FillVideoSignalInfo(ZavColourMatrix matrix, mfxExtVideoSignalInfo* info) {
    std::memset(info, 0, sizeof(*info));
    info->Header.BufferId = MFX_EXTBUFF_VIDEO_SIGNAL_INFO;
    info->Header.BufferSz = sizeof(*info);
    info->VideoFormat = kVideoFormatUnspecified;
    info->VideoFullRange = 0;
    info->ColourDescriptionPresent = 1;
    const mfxU16 code = matrix == ZavColourMatrix::Bt709 ? kBt709 : kSmpte170m;
    info->ColourPrimaries = code;
    info->TransferCharacteristics = code;
    info->MatrixCoefficients = code;
}

const char* ColourMatrixName(ZavColourMatrix matrix) {
    return matrix == ZavColourMatrix::Bt709 ? "BT.709" : "BT.601";
}
