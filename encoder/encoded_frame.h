#ifndef ZAV_ENCODER_ENCODED_FRAME_H
#define ZAV_ENCODER_ENCODED_FRAME_H

#include <cstdint>

// One finished frame for the host. The output queue owns it until PopFrame,
// the host from GetFrame until ReleaseFrame.
struct ZAV_ENCODED_FRAME {
    uint32_t dwFrameType;       // the bitstream's FrameType bits; bit 0 marks a key frame
    uint64_t qwTimestamp;       // presentation time, microseconds
    int64_t qwDecodeTimestamp;  // decode time, microseconds; not passed to the host
    uint8_t* lpData;            // length-prefixed NAL payload, new[]-allocated, owned
    uint32_t dwDataSize;        // while built: allocated size; once queued: payload length
    uint32_t dwDataUsed;        // while built: bytes written; once queued: 0
};

// Frees the frame and its payload; accepts null and a frame without payload.
void FreeEncodedFrame(ZAV_ENCODED_FRAME* frame);

#endif
