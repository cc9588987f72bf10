// Checks one recording as a player would see it: the frames the plug-in
// handed out, put behind the parameter sets of its stream header, must
// decode with libavcodec to as many pictures of the encoded size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct EncodedFrame {
    std::vector<uint8_t> payload;  // NAL units behind 4-byte lengths
    uint64_t timestamp = 0;
    bool keyFrame = false;
};

struct DecodeResult {
    int pictures = 0;
    int width = 0;
    int height = 0;
    std::string error;  // empty when the whole stream decoded
};

DecodeResult DecodeRecording(const std::vector<uint8_t>& header, const std::vector<EncodedFrame>& frames);

}  // namespace soak
