// The plug-in's output as an H.264 elementary stream: the parameter sets of
// its avcC header first, then each frame's length-prefixed NAL units behind
// start codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace e2ehost {

// The NAL units of an avcC record behind start codes; false when the record
// is malformed.
bool AnnexBFromAvcC(const std::uint8_t* record, std::uint32_t size, std::vector<std::uint8_t>* out);

// The units of a payload of 4-byte big-endian lengths behind start codes;
// false when a length runs past the payload.
bool AnnexBFromLengthPrefixed(const std::uint8_t* payload, std::uint32_t size, std::vector<std::uint8_t>* out);

class AnnexBFile {
public:
    AnnexBFile() = default;
    AnnexBFile(const AnnexBFile&) = delete;
    AnnexBFile& operator=(const AnnexBFile&) = delete;
    ~AnnexBFile();
    bool Open(const std::string& path);
    bool Write(const std::vector<std::uint8_t>& bytes);
    bool Close();

private:
    std::FILE* m_file = nullptr;
};

}  // namespace e2ehost
