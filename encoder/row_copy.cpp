#include "encoder/row_copy.h"

#include <cstring>

#include "encoder/row_copy_kernels.h"

void CopyRowsFlipped32Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                            uint32_t width, uint32_t height) {
    // Widened before multiplying, as a 32-bit product would wrap from 2^30 pixels on.
    const size_t rowBytes = size_t{width} * 4;
    for (uint32_t i = 0; i < height; ++i) {
        // With height 3, destination row 0 comes from source row 2 and row 2 from source row 0.
        // Padding past rowBytes stays untouched, and memcpy requires that the two buffers do not
        // overlap.
        std::memcpy(dst + i * dstPitch, src + (height - 1 - i) * srcStride, rowBytes);
    }
}

// Reads exactly width*3 bytes and writes width*4, so 2 pixels turn 6 bytes into 8 and the source's
// row padding is not read.
void WidenRowPlain(uint8_t* d, const uint8_t* s, uint32_t width) {
    for (uint32_t j = 0; j < width; ++j, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // The source has no fourth byte; without this store the surface's old contents would
        // remain there.
        d[3] = 0;
    }
}

void WidenRowsFlipped24Plain(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                             uint32_t width, uint32_t height) {
    for (uint32_t i = 0; i < height; ++i) {
        WidenRowPlain(dst + i * dstPitch, src + (height - 1 - i) * srcStride, width);
    }
}

namespace {

// Does not check the CPU itself: the variant must already come from ChooseRowCopyVariant or
// Usable.
void Run(bool widen, RowCopyVariant variant, uint8_t* dst, size_t dstPitch, const uint8_t* src,
         size_t srcStride, uint32_t width, uint32_t height) {
    switch (variant) {
#ifdef ZAV_CPU_X86
    case RowCopyVariant::kSsse3:
    case RowCopyVariant::kSsse3Stream: {
        const bool stream = variant == RowCopyVariant::kSsse3Stream;
        if (widen) {
            WidenRowsFlipped24Ssse3(dst, dstPitch, src, srcStride, width, height, stream);
        } else {
            CopyRowsFlipped32Ssse3(dst, dstPitch, src, srcStride, width, height, stream);
        }
        return;
    }
    case RowCopyVariant::kAvx2:
    case RowCopyVariant::kAvx2Stream: {
        const bool stream = variant == RowCopyVariant::kAvx2Stream;
        if (widen) {
            WidenRowsFlipped24Avx2(dst, dstPitch, src, srcStride, width, height, stream);
        } else {
            CopyRowsFlipped32Avx2(dst, dstPitch, src, srcStride, width, height, stream);
        }
        return;
    }
#endif
    // Serves kPlain and, when ZAV_CPU_X86 is not defined, the vector variants too, so the rows are
    // still written.
    default:
        if (widen) {
            WidenRowsFlipped24Plain(dst, dstPitch, src, srcStride, width, height);
        } else {
            CopyRowsFlipped32Plain(dst, dstPitch, src, srcStride, width, height);
        }
        return;
    }
}

// A variant the CPU lacks falls back to the plain loop rather than faulting.
RowCopyVariant Usable(RowCopyVariant variant) {
    return IsRowCopyVariantSupported(variant) ? variant : RowCopyVariant::kPlain;
}

}  // namespace

bool IsRowCopyVariantSupported(RowCopyVariant variant) {
    switch (variant) {
    case RowCopyVariant::kPlain:
        return true;
    case RowCopyVariant::kSsse3:
    case RowCopyVariant::kSsse3Stream:
        return GetCpuFeatures().ssse3;
    case RowCopyVariant::kAvx2:
    case RowCopyVariant::kAvx2Stream:
        return GetCpuFeatures().avx2;
    }
    // Reached only by a value outside the enum, which Usable then replaces with kPlain.
    return false;
}

const char* RowCopyVariantName(RowCopyVariant variant) {
    switch (variant) {
    case RowCopyVariant::kPlain:
        return "plain";
    case RowCopyVariant::kSsse3:
        return "ssse3";
    case RowCopyVariant::kSsse3Stream:
        return "ssse3_stream";
    case RowCopyVariant::kAvx2:
        return "avx2";
    case RowCopyVariant::kAvx2Stream:
        return "avx2_stream";
    }
    return "unknown";
}

RowCopyChoice ChooseRowCopyVariantFor(const CpuFeatures& cpu, size_t destinationBytes) {
    // Every streaming kernel writes whole lines with streaming stores and
    // reads the host's rows as one forward stream, so what is left to choose
    // is how much each load brings in: wider loads keep more lines in flight
    // for the same number of outstanding loads.
    const bool stream = destinationBytes >= kRowCopyStreamingBytes;
    if (cpu.avx2) {
        return stream ? RowCopyChoice{RowCopyVariant::kAvx2Stream,
                                      "AVX2; the frame is past the streaming size, so its lines bypass the cache"}
                      : RowCopyChoice{RowCopyVariant::kAvx2, "AVX2; the frame is small enough to stay in the cache"};
    }
    if (cpu.ssse3) {
        return stream ? RowCopyChoice{RowCopyVariant::kSsse3Stream,
                                      "SSSE3 without AVX2; the frame is past the streaming size, so its lines bypass "
                                      "the cache"}
                      : RowCopyChoice{RowCopyVariant::kSsse3,
                                      "SSSE3 without AVX2; the frame is small enough to stay in the cache"};
    }
    return {RowCopyVariant::kPlain, "no SSSE3: the portable loop"};
}

RowCopyChoice ChooseRowCopyVariant(size_t destinationBytes) {
    return ChooseRowCopyVariantFor(GetCpuFeatures(), destinationBytes);
}

void CopyRowsFlipped32(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                       uint32_t width, uint32_t height) {
    const RowCopyVariant variant = ChooseRowCopyVariant(size_t{width} * 4 * height).variant;
    Run(false, variant, dst, dstPitch, src, srcStride, width, height);
}

void WidenRowsFlipped24(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                        uint32_t width, uint32_t height) {
    const RowCopyVariant variant = ChooseRowCopyVariant(size_t{width} * 4 * height).variant;
    Run(true, variant, dst, dstPitch, src, srcStride, width, height);
}

void CopyRowsFlipped32With(RowCopyVariant variant, uint8_t* dst, size_t dstPitch,
                           const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height) {
    Run(false, Usable(variant), dst, dstPitch, src, srcStride, width, height);
}

void WidenRowsFlipped24With(RowCopyVariant variant, uint8_t* dst, size_t dstPitch,
                            const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height) {
    Run(true, Usable(variant), dst, dstPitch, src, srcStride, width, height);
}
