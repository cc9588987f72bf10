// The per-variant row kernels behind row_copy.h; each does a whole frame.
#ifndef ZAV_ENCODER_ROW_COPY_KERNELS_H
#define ZAV_ENCODER_ROW_COPY_KERNELS_H

#include <cstddef>
#include <cstdint>

using RowCopyKernel = void (*)(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                               uint32_t width, uint32_t height);

void CopyRowsFlipped32Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height);
void WidenRowsFlipped24Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                             uint32_t width, uint32_t height);

#if defined(__i386__) || defined(__x86_64__)
#define ZAV_ROW_COPY_X86 1
void CopyRowsFlipped32Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height, bool stream);
void WidenRowsFlipped24Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                             uint32_t width, uint32_t height, bool stream);
void CopyRowsFlipped32Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                           uint32_t width, uint32_t height, bool stream);
void WidenRowsFlipped24Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height, bool stream);
#endif

#endif
