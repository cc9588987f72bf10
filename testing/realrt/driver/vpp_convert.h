// VPP's one job here: an RGB4 picture (B, G, R, A in memory) scaled into a
// region of an NV12 picture, with the colour matrix the caller names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zavva {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class Matrix { Bt601, Bt709 };

struct RgbPicture {
    const std::uint8_t* data = nullptr;
    std::size_t pitch = 0;
    int width = 0, height = 0;
};

struct Nv12Target {
    std::uint8_t* luma = nullptr;
    std::uint8_t* chroma = nullptr;
    std::size_t lumaPitch = 0, chromaPitch = 0;
    int width = 0, height = 0;
};

// Limited range only: that is what an encoder's input takes. False when a
// region lies outside its picture.
bool ConvertRgbToNv12(const RgbPicture& in, Rect from, const Nv12Target& out, Rect to, Matrix matrix);

}  // namespace zavva
