// The stream header: an AVC decoder configuration record (avcC) built from
// the SPS and PPS that the encoder reports behind 4-byte start codes.
#ifndef ZAV_ENCODER_STREAM_HEADER_H
#define ZAV_ENCODER_STREAM_HEADER_H

#include <cstdint>

#include <mfxvideo.h>

// Writes the record into header (capacity bytes) and its length into size.
// A query whose reported lengths cannot hold a start code, exceed bufferSize
// (the size of each query buffer) or give a record longer than capacity
// writes nothing and returns MFX_ERR_UNDEFINED_BEHAVIOR: the encoder broke
// its own contract, and the start fails with the last header kept.
mfxStatus BuildStreamHeader(const mfxExtCodingOptionSPSPPS& query, mfxU16 bufferSize, uint8_t* header,
                            uint32_t capacity, uint32_t* size);

#endif
