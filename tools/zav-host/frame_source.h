// Where the host's frames come from: the built-in pattern, a raw RGB file or
// a video file.
// Each frame is handed out top-down as blue, green, red bytes; the host
// packs it into the plug-in's bottom-up rows itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_time.h"

namespace zavhost {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame and its time in ticks of the source's time base, the
    // first frame at 0. False at the end of the source.
    virtual bool Next(std::vector<std::uint8_t>* bgr, std::int64_t* time) = 0;
};

// The pattern and raw frames count frames: their time base is one frame.
std::unique_ptr<FrameSource> MakePatternSource(int width, int height);

// A file of top-down frames of the given size, each pixel blue, green, red
// (bgr24, 3 bytes) or blue, green, red, unused (bgr32, 4 bytes), with no
// padding. `frames` receives the number of frames in the file.
std::unique_ptr<FrameSource> OpenRawSource(const std::string& path, int width, int height, int bytesPerPixel,
                                           long* frames, std::string* error);

struct FileInfo {
    int width = 0;
    int height = 0;
    Rational rate{0, 1};  // frames a second; 0/1 when the file does not say
    Rational timeBase;    // what the frames' times count
    int audioStreams = 0;  // streams the host leaves out
};

// Opens a video file; the frames come out converted and scaled to
// scaleWidth x scaleHeight (0 keeps the file's), then cut to the first
// width x height of it (0: all of it), so that an odd picture can lose its
// last column or row without being resampled. Null with a message on
// failure, and always in a build without libavformat.
std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, int scaleWidth, int scaleHeight, int width,
                                            int height, FileInfo* info, std::string* error);

// Bottom-up rows of 3 or 4 bytes a pixel, each row padded to 4 bytes, as a
// device-independent bitmap stores them.
std::size_t DibRowSize(int width, int bytesPerPixel);
void PackDib(const std::vector<std::uint8_t>& bgr, int width, int height, int bytesPerPixel,
             std::vector<std::uint8_t>* dib);

}  // namespace zavhost
