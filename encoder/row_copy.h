// Row kernels of frame submission: a bottom-up host frame turned top-down
// into an RGB4 surface. Destination row i is source row height-1-i. At 32
// bits each row's width*4 bytes are copied as they are; at 24 bits each
// pixel's three bytes are followed by a 0 byte. The source stride is the DIB
// row size (width*bytes rounded up to 4); the destination pitch is the
// surface's. Every variant writes the same bytes; only the speed differs.
#ifndef ZAV_ENCODER_ROW_COPY_H
#define ZAV_ENCODER_ROW_COPY_H

#include <cstddef>
#include <cstdint>

#include "encoder/cpu_features.h"

enum class RowCopyVariant {
    kPlain,         // portable loop, always available
    kSsse3,         // 16-byte vectors, cached stores
    kSsse3Stream,   // 16-byte vectors, every byte a non-temporal store
    kAvx2,          // 32-byte vectors, cached stores
    kAvx2Stream,    // 32-byte vectors, every byte a non-temporal store
};

// Whether this CPU can run the variant.
bool IsRowCopyVariantSupported(RowCopyVariant variant);
// Printable name of a variant, for test and benchmark labels.
const char* RowCopyVariantName(RowCopyVariant variant);

// Frames whose destination is at least this large bypass the cache: they
// would evict everything else before the encoder reads them back anyway.
constexpr size_t kRowCopyStreamingBytes = size_t{4} << 20;

struct RowCopyChoice {
    RowCopyVariant variant;
    const char* reason;  // why, in a phrase, for the benchmark's report
};

// The variant the automatic entry points pick for a destination of this
// many bytes on a CPU with these features; the same for the copy and the
// widening.
RowCopyChoice ChooseRowCopyVariantFor(const CpuFeatures& cpu, size_t destinationBytes);
// The same for this CPU.
RowCopyChoice ChooseRowCopyVariant(size_t destinationBytes);

// Automatic entry points: the fastest variant this CPU has.
void CopyRowsFlipped32(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                       uint32_t width, uint32_t height);
void WidenRowsFlipped24(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                        uint32_t width, uint32_t height);

// One given variant; it must be supported (tests and benchmarks).
void CopyRowsFlipped32With(RowCopyVariant variant, uint8_t* dst, size_t dstPitch,
                           const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height);
void WidenRowsFlipped24With(RowCopyVariant variant, uint8_t* dst, size_t dstPitch,
                            const uint8_t* src, size_t srcStride, uint32_t width, uint32_t height);

#endif
