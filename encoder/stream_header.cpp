// The stream header: an AVCDecoderConfigurationRecord declaring 4-byte NAL
// lengths, one SPS and one PPS, taken from the encoder's parameter-set query.
#include "encoder/stream_header.h"

#include <cstring>

namespace {

constexpr mfxU16 kStartCodeSize = 4;
// Record bytes besides the two NAL units: 8 before the SPS, 3 before the PPS.
constexpr uint32_t kRecordOverhead = 11;
// The profile, constraint and level bytes are read at buffer bytes 5 to 7.
constexpr mfxU16 kProfileBytesEnd = 8;

bool IsUsableLength(mfxU16 reported, mfxU16 bufferSize) {
    return reported >= kStartCodeSize && reported <= bufferSize;
}

}  // namespace

mfxStatus BuildStreamHeader(const mfxExtCodingOptionSPSPPS& query, mfxU16 bufferSize, uint8_t* header,
                            uint32_t capacity, uint32_t* size) {
    if (header == nullptr || size == nullptr || query.SPSBuffer == nullptr || query.PPSBuffer == nullptr ||
        bufferSize < kProfileBytesEnd) {
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    }
    if (!IsUsableLength(query.SPSBufSize, bufferSize) || !IsUsableLength(query.PPSBufSize, bufferSize)) {
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    }
    const uint32_t sps = query.SPSBufSize - kStartCodeSize;
    const uint32_t pps = query.PPSBufSize - kStartCodeSize;
    const uint32_t total = sps + pps + kRecordOverhead;
    if (total > capacity) {
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    }

    const mfxU8* spsBuffer = query.SPSBuffer;
    header[0] = 1;             // configurationVersion
    header[1] = spsBuffer[5];  // profile_idc
    header[2] = spsBuffer[6];  // constraint flags
    header[3] = spsBuffer[7];  // level_idc
    header[4] = 0xFF;          // reserved bits, lengthSizeMinusOne = 3
    header[5] = 0xE1;          // reserved bits, one SPS
    header[6] = static_cast<uint8_t>(sps >> 8);
    header[7] = static_cast<uint8_t>(sps);
    std::memcpy(header + 8, spsBuffer + kStartCodeSize, sps);
    header[8 + sps] = 1;  // one PPS
    header[9 + sps] = static_cast<uint8_t>(pps >> 8);
    header[10 + sps] = static_cast<uint8_t>(pps);
    std::memcpy(header + 11 + sps, query.PPSBuffer + kStartCodeSize, pps);
    *size = total;
    return MFX_ERR_NONE;
}
