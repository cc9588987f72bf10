// The per-variant row kernels behind row_copy.h; each does a whole frame.
#ifndef ZAV_ENCODER_ROW_COPY_KERNELS_H
#define ZAV_ENCODER_ROW_COPY_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "encoder/cpu_features.h"

// One row of 24-bit pixels widened to 32 bits, the fourth byte 0.
void WidenRowPlain(uint8_t* d, const uint8_t* s, uint32_t width);

void CopyRowsFlipped32Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height);
void WidenRowsFlipped24Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                             uint32_t width, uint32_t height);

#ifdef ZAV_CPU_X86
// Source row i lands in destination row height - 1 - i. With stream set, aligned blocks go out as
// non-temporal stores, and one sfence after the last row orders them before later stores.
void CopyRowsFlipped32Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height, bool stream);
// stream takes effect only in rows whose destination starts on a 4-byte boundary; other rows get
// ordinary stores.
void WidenRowsFlipped24Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                             uint32_t width, uint32_t height, bool stream);
void CopyRowsFlipped32Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                           uint32_t width, uint32_t height, bool stream);
// Streams whole 32-pixel blocks only; the 8-pixel steps that finish a piece use ordinary stores
// even with stream set.
void WidenRowsFlipped24Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height, bool stream);
#endif

#endif
