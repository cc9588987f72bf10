// The frame payload: Annex B NAL units rewritten behind 4-byte big-endian
// lengths (the AVC sample format that the stream header announces).
#ifndef ZAV_ENCODER_PAYLOAD_H
#define ZAV_ENCODER_PAYLOAD_H

#include <cstdint>

#include "encoder/encoded_frame.h"

// Fills frame's lpData/dwDataSize/dwDataUsed from count Annex B bytes.
// False when memory ran out; the frame is then empty.
bool ConvertAnnexB(const uint8_t* bytes, uint32_t count, ZAV_ENCODED_FRAME* frame);
// Appends one length-prefixed unit to the frame being built. False when
// memory ran out; the frame's payload is then dropped.
bool AppendNalUnit(const uint8_t* nal, uint32_t length, ZAV_ENCODED_FRAME* frame);

// Time stamps: 90 kHz units inside the SDK, microseconds at the boundary;
// 64-bit, multiplication first, truncating.
uint64_t MicrosecondsTo90kHz(uint64_t microseconds);
uint64_t Units90kHzToMicroseconds(uint64_t units);
int64_t Units90kHzToMicrosecondsSigned(int64_t units);

#endif
