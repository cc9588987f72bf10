#ifndef ZAV_ENCODER_FRAME_COPY_H
#define ZAV_ENCODER_FRAME_COPY_H

#include <cstdint>

#include <mfxvideo.h>

// Copies a bottom-up host frame (24 or 32 bits a pixel, rows padded to 4
// bytes) top-down into a locked RGB4 surface and stamps its 90 kHz time.
mfxStatus CopyFrameToSurface(mfxFrameSurface1* surface, int32_t width, int32_t height,
                             int32_t bitsPerPixel, const uint8_t* data, uint64_t timestampUs);

#endif
