#include "encoder/frame_copy.h"

#include <cstddef>

#include "encoder/payload.h"
#include "encoder/row_copy.h"

mfxStatus CopyFrameToSurface(mfxFrameSurface1* surface, int32_t width, int32_t height, int32_t bitsPerPixel,
                             const uint8_t* data, uint64_t timestampUs) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return MFX_ERR_UNSUPPORTED;
    if (width > 0 && height > 0) {
        // Sizes in size_t: a host frame's row arithmetic must not wrap.
        const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel) / 8;
        const size_t pixels = static_cast<size_t>(width);
        // Host rows are padded to 4 bytes, as in a device-independent bitmap.
        const size_t sourceRow = (pixels * bytesPerPixel + 3) & ~static_cast<size_t>(3);
        const size_t pitch = surface->Data.Pitch;
        // The host's rows run bottom-up, the surface's top-down.
        if (bitsPerPixel == 32) {
            CopyRowsFlipped32(surface->Data.B, pitch, data, sourceRow, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height));
        } else {
            WidenRowsFlipped24(surface->Data.B, pitch, data, sourceRow, static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height));
        }
    }
    surface->Data.TimeStamp = MicrosecondsTo90kHz(timestampUs);
    return MFX_ERR_NONE;
}
