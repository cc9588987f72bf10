// The stand-in runtime's VPP arithmetic: RGB4 (bytes blue, green, red, x) to
// NV12 with bilinear scaling, with the BT.601 or BT.709 matrix at limited or
// full range, in integers only, so the end-to-end checker can compile the
// same code and expect every decoded sample to equal its own conversion
// exactly.
#pragma once

#include <cstdint>

namespace winrt {

struct Rgb4Picture {
    const std::uint8_t* pixels;  // first byte (blue) of the top-left pixel
    int pitch;                   // bytes from one row to the next
    int width;
    int height;
};

struct Nv12Picture {
    std::uint8_t* luma;
    int lumaPitch;
    std::uint8_t* chroma;  // interleaved U, V at half the resolution
    int chromaPitch;
    int width;   // odd sizes too: the chroma rows and columns then cover
    int height;  // (width + 1) / 2 and (height + 1) / 2 pairs and rows
};

struct YcbcrConversion {
    bool bt709 = false;     // BT.601 otherwise
    bool fullRange = false; // 0..255 otherwise 16..235 (chroma 16..240)
};

// Fills the whole of `to` from the whole of `from`, an odd last column and
// row included; the fourth byte of each source pixel is ignored.
void ConvertRgb4ToNv12(const Rgb4Picture& from, const Nv12Picture& to, const YcbcrConversion& conversion);

}  // namespace winrt
