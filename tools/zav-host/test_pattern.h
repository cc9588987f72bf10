// The host's built-in source: a moving pattern of smooth colour waves and a
// bright square, the same for every run, so that a checker can rebuild the
// exact source frames.
#pragma once

#include <cstdint>
#include <vector>

namespace zavhost {

// Top-down pixels, 3 bytes each in the order blue, green, red (the byte
// order of a DIB and of RGB4 surfaces), width * 3 bytes per row.
std::vector<std::uint8_t> RenderTestPattern(int width, int height, int frame);

}  // namespace zavhost
