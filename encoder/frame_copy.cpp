#include "encoder/frame_copy.h"

#include <cstddef>
#include <cstring>

#include "encoder/payload.h"

mfxStatus CopyFrameToSurface(mfxFrameSurface1* surface, int32_t width, int32_t height, int32_t bitsPerPixel,
                             const uint8_t* data, uint64_t timestampUs) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return MFX_ERR_UNSUPPORTED;
    if (width > 0 && height > 0) {
        // Sizes in size_t: a host frame's row arithmetic must not wrap.
        const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel) / 8;
        const size_t pixels = static_cast<size_t>(width);
        const size_t rows = static_cast<size_t>(height);
        // Host rows are padded to 4 bytes, as in a device-independent bitmap.
        const size_t sourceRow = (pixels * bytesPerPixel + 3) & ~static_cast<size_t>(3);
        const size_t pitch = surface->Data.Pitch;
        mfxU8* destination = surface->Data.B;
        for (size_t i = 0; i < rows; ++i) {
            // The host's rows run bottom-up, the surface's top-down.
            const uint8_t* source = data + (rows - 1 - i) * sourceRow;
            mfxU8* target = destination + i * pitch;
            if (bitsPerPixel == 32) {
                std::memcpy(target, source, pixels * 4);
            } else {
                for (size_t j = 0; j < pixels; ++j) {
                    target[j * 4 + 0] = source[j * 3 + 0];
                    target[j * 4 + 1] = source[j * 3 + 1];
                    target[j * 4 + 2] = source[j * 3 + 2];
                    target[j * 4 + 3] = 0;
                }
            }
        }
    }
    surface->Data.TimeStamp = MicrosecondsTo90kHz(timestampUs);
    return MFX_ERR_NONE;
}
