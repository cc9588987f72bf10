// The plug-in's stream format turned back into Annex B: the SPS and PPS of
// the avcC header and each frame's length-prefixed NAL units, each NAL unit
// after a four-byte start code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavhost {

struct AvcConfig {
    int lengthSize = 4;  // bytes of each NAL unit's length prefix
    std::vector<std::vector<std::uint8_t>> sps;
    std::vector<std::vector<std::uint8_t>> pps;
};

// Reads an AVC decoder configuration record; false with a message when it
// is cut short or is not one.
bool ParseAvcConfig(const std::uint8_t* data, std::size_t size, AvcConfig* config, std::string* error);

// Appends the parameter sets of `config` as Annex B.
void AppendParameterSets(const AvcConfig& config, std::vector<std::uint8_t>* out);

// The plug-in's packaging ends a frame whose data ends in a start code with
// an empty NAL unit (a zero length and no bytes). Drops such a last unit and
// answers true; anything else stays as it is.
bool DropEmptyLastUnit(std::vector<std::uint8_t>* frame, int lengthSize);

// Appends one frame's NAL units as Annex B. False with a message, and
// nothing appended, when a length runs past the frame or a NAL unit is empty.
bool AppendAnnexBFrame(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<std::uint8_t>* out,
                       std::string* error);

}  // namespace zavhost
