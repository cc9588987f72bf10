// A minimal lossless H.264 writer: Constrained Baseline, CAVLC, every
// macroblock I_PCM. IDR pictures carry I slices, the others P slices whose
// macroblocks are all intra, so key frames mean what they say while each
// decoded sample equals the NV12 input.
#pragma once

#include <cstdint>
#include <vector>

#include "picture_conversion.h"

namespace winrt {

struct StreamShape {
    int width = 0;   // coded, a multiple of 16
    int height = 0;  // coded, a multiple of 16
    int cropWidth = 0;   // shown, even
    int cropHeight = 0;  // shown, even
    int fps = 0;     // declared in the timing information; 0: none
    // The video signal type, as mfxExtVideoSignalInfo gives it: written only
    // when it says more than "unspecified, limited range, no description".
    int videoFormat = 5;
    bool fullRange = false;
    bool colourDescription = false;
    int colourPrimaries = 2, transferCharacteristics = 2, matrixCoefficients = 2;
};

// The level the sequence parameter set declares.
int LevelOf(const StreamShape& shape);

// Sequence and picture parameter sets, each as 00 00 00 01 and a NAL unit.
std::vector<std::uint8_t> SequenceParameterSet(const StreamShape& shape);
std::vector<std::uint8_t> PictureParameterSet();

struct PictureCoding {
    bool idr = false;
    int frameNum = 0;  // pictures since the last IDR
    int idrPicId = 0;  // differs between consecutive IDR pictures
};

// One access unit in Annex B form: an IDR one starts with SPS and PPS. The
// picture is read at the coded size, so its planes must hold that much.
void AppendPicture(const StreamShape& shape, const PictureCoding& coding, const Nv12Picture& picture,
                   std::vector<std::uint8_t>* out);

}  // namespace winrt
