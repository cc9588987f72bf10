// Which YCbCr conversion VPP makes of the host's RGB frames, and how the
// stream says so, so that a player turns the pictures back into the colours
// they were: BT.709 for pictures of 720 rows or more, BT.601 below, both
// limited range, as players assume for HD and SD pictures that say nothing.
#ifndef ZAV_ENCODER_COLOUR_SIGNAL_H
#define ZAV_ENCODER_COLOUR_SIGNAL_H

#include <cstdint>

#include <mfxvideo.h>

enum class ZavColourMatrix { Bt601, Bt709 };

// Decided by the encoded picture's rows (VPP's output), not the host's.
ZavColourMatrix ColourMatrixForHeight(uint32_t encodedHeight);

// VPP's conversion: full-range RGB in, the matrix at limited range out.
void FillVppSignalInfo(ZavColourMatrix matrix, mfxExtVPPVideoSignalInfo* info);

// The SPS's colour description of that conversion.
void FillVideoSignalInfo(ZavColourMatrix matrix, mfxExtVideoSignalInfo* info);

// "BT.709" or "BT.601".
const char* ColourMatrixName(ZavColourMatrix matrix);

#endif
