// SSSE3 and AVX2 row kernels. Each function carries its own target
// attribute, so the file needs no extra flags and the module still runs on
// CPUs without these features (the dispatcher never calls them there).
#include "encoder/row_copy_kernels.h"

#ifdef ZAV_CPU_X86

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#define ZAV_SSSE3 __attribute__((target("ssse3")))
#define ZAV_AVX2 __attribute__((target("avx2")))

namespace {

size_t BytesToAlignment(const uint8_t* p, size_t alignment) {
    return (alignment - (reinterpret_cast<uintptr_t>(p) & (alignment - 1))) & (alignment - 1);
}

// --- 32 bits a pixel: a plain byte copy per row ----------------------------

ZAV_SSSE3 void CopyRow16(uint8_t* d, const uint8_t* s, size_t n) {
    if (n < 16) {
        std::memcpy(d, s, n);
        return;
    }
    size_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 48), e);
    }
    for (; x + 16 <= n; x += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
    }
    if (x < n) {
        // The last vector ends at the row's end and rewrites identical bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    }
}

ZAV_AVX2 void CopyRow32(uint8_t* d, const uint8_t* s, size_t n) {
    if (n < 32) {
        std::memcpy(d, s, n);
        return;
    }
    size_t x = 0;
    for (; x + 128 <= n; x += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 64));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 96), e);
    }
    for (; x + 32 <= n; x += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
    }
    if (x < n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32)));
    }
}

// Streaming rows write every byte with non-temporal stores: four-byte ones
// up to the vectors' alignment and after the last vector, so that no line
// takes both a cached and a streaming store. Such a line is read for
// ownership, flushed and written twice; one of those at each end of every
// row made a frame on a surface 16 bytes past a line nearly twice as slow.
// A surface row always starts on a 4-byte boundary; a row that does not
// (tests only) is written with cached stores.
ZAV_SSSE3 inline void StreamDword(uint8_t* d, uint32_t value) {
    int word;
    std::memcpy(&word, &value, sizeof word);
    _mm_stream_si32(reinterpret_cast<int*>(d), word);
}

ZAV_SSSE3 inline void StreamDwordsFrom(uint8_t* d, const uint8_t* s, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        uint32_t value;
        std::memcpy(&value, s + 4 * k, sizeof value);
        StreamDword(d + 4 * k, value);
    }
}

bool OnDwordGrid(const uint8_t* d) { return (reinterpret_cast<uintptr_t>(d) & 3) == 0; }

ZAV_SSSE3 void StreamRow16(uint8_t* d, const uint8_t* s, size_t n) {
    if (!OnDwordGrid(d)) {
        CopyRow16(d, s, n);
        return;
    }
    size_t x = std::min(BytesToAlignment(d, 16), n);
    StreamDwordsFrom(d, s, x / 4);
    for (; x + 64 <= n; x += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x + 48), e);
    }
    for (; x + 16 <= n; x += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
    }
    StreamDwordsFrom(d + x, s + x, (n - x) / 4);
}

ZAV_AVX2 void StreamRow32(uint8_t* d, const uint8_t* s, size_t n) {
    if (!OnDwordGrid(d)) {
        CopyRow32(d, s, n);
        return;
    }
    size_t x = std::min(BytesToAlignment(d, 16), n);
    StreamDwordsFrom(d, s, x / 4);
    if (x + 16 <= n && BytesToAlignment(d + x, 32) != 0) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        x += 16;
    }
    for (; x + 128 <= n; x += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 64));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 96));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x + 96), e);
    }
    for (; x + 32 <= n; x += 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
    }
    if (x + 16 <= n) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        x += 16;
    }
    StreamDwordsFrom(d + x, s + x, (n - x) / 4);
}

// --- 24 bits widened to 32: shuffle three-byte pixels into four ------------

// Pixels 0..3 of a 16-byte load (bytes 0..11), and pixels 1..4 counted from
// byte 4 (bytes 4..15); 0x80 writes the zero fourth byte.
ZAV_SSSE3 __m128i WidenLow4() {
    return _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
}
ZAV_SSSE3 __m128i WidenHigh4() {
    return _mm_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
}

// 16 pixels: reads exactly 48 source bytes, writes 64.
template <bool kStream>
ZAV_SSSE3 inline void Widen16Pixels(uint8_t* d, const uint8_t* s, __m128i low, __m128i high) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), low);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), low);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24)), low);
    const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), high);
    if (kStream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
}

ZAV_SSSE3 void WidenRow16(uint8_t* d, const uint8_t* s, uint32_t width) {
    if (width < 16) {
        WidenRowPlain(d, s, width);
        return;
    }
    const __m128i low = WidenLow4();
    const __m128i high = WidenHigh4();
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Widen16Pixels<false>(d + size_t{x} * 4, s + size_t{x} * 3, low, high);
    }
    if (x < width) {
        // The last block ends at the row's end and rewrites identical bytes.
        const uint32_t last = width - 16;
        Widen16Pixels<false>(d + size_t{last} * 4, s + size_t{last} * 3, low, high);
    }
}

// Single pixels as four-byte streaming stores; reads only their 3 bytes.
ZAV_SSSE3 inline void StreamWidenedPixels(uint8_t* d, const uint8_t* s, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k, s += 3, d += 4) {
        StreamDword(d, uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16);
    }
}

ZAV_SSSE3 void StreamWidenRow16(uint8_t* d, const uint8_t* s, uint32_t width) {
    if (!OnDwordGrid(d)) {
        WidenRow16(d, s, width);
        return;
    }
    const __m128i low = WidenLow4();
    const __m128i high = WidenHigh4();
    uint32_t x = std::min(static_cast<uint32_t>(BytesToAlignment(d, 16) / 4), width);
    StreamWidenedPixels(d, s, x);
    for (; x + 16 <= width; x += 16) {
        Widen16Pixels<true>(d + size_t{x} * 4, s + size_t{x} * 3, low, high);
    }
    StreamWidenedPixels(d + size_t{x} * 4, s + size_t{x} * 3, width - x);
}

// 8 pixels from exactly 24 source bytes: two 16-byte loads at 0 and 8, the
// second lane taking its pixels from byte 4 on.
ZAV_AVX2 inline __m256i Widen8Pixels(const uint8_t* s, __m256i mask) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), mask);
}

ZAV_AVX2 inline __m256i Widen32Mask() {
    return _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,
                            0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
}
ZAV_AVX2 inline __m256i Widen8Mask() {
    return _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,
                            4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
}

// 32 pixels: reads exactly 96 source bytes, writes 128. Each 32-byte load
// spreads its dwords so that every 128-bit lane holds four whole pixels.
template <bool kStream>
ZAV_AVX2 inline void Widen32Pixels(uint8_t* d, const uint8_t* s, __m256i spread, __m256i spreadLast,
                                   __m256i mask) {
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), spread), mask);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 24)), spread), mask);
    const __m256i c = _mm256_shuffle_epi8(
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 48)), spread), mask);
    const __m256i e = _mm256_shuffle_epi8(
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64)), spreadLast),
        mask);
    if (kStream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 96), e);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), e);
    }
}

ZAV_AVX2 void WidenRow32(uint8_t* d, const uint8_t* s, uint32_t width) {
    if (width < 8) {
        WidenRowPlain(d, s, width);
        return;
    }
    const __m256i mask = Widen32Mask();
    const __m256i splitMask = Widen8Mask();
    uint32_t x = 0;
    if (width >= 32) {
        const __m256i spread = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
        const __m256i spreadLast = _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7);
        for (; x + 32 <= width; x += 32) {
            Widen32Pixels<false>(d + size_t{x} * 4, s + size_t{x} * 3, spread, spreadLast, mask);
        }
    }
    for (; x + 8 <= width; x += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + size_t{x} * 4), Widen8Pixels(s + size_t{x} * 3, splitMask));
    }
    if (x < width) {
        const uint32_t last = width - 8;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + size_t{last} * 4),
                            Widen8Pixels(s + size_t{last} * 3, splitMask));
    }
}

ZAV_AVX2 void StreamWidenRow32(uint8_t* d, const uint8_t* s, uint32_t width) {
    if (!OnDwordGrid(d)) {
        WidenRow32(d, s, width);
        return;
    }
    const __m256i mask = Widen32Mask();
    const __m256i splitMask = Widen8Mask();
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
    const __m256i spreadLast = _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7);
    uint32_t x = std::min(static_cast<uint32_t>(BytesToAlignment(d, 32) / 4), width);
    StreamWidenedPixels(d, s, x);
    for (; x + 32 <= width; x += 32) {
        Widen32Pixels<true>(d + size_t{x} * 4, s + size_t{x} * 3, spread, spreadLast, mask);
    }
    for (; x + 8 <= width; x += 8) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + size_t{x} * 4), Widen8Pixels(s + size_t{x} * 3, splitMask));
    }
    StreamWidenedPixels(d + size_t{x} * 4, s + size_t{x} * 3, width - x);
}

// Cached stores: frames are walked in the source's memory order
// (destination rows from the bottom up), four rows at a time, a piece of
// each in turn. The reads then form a few forward streams that keep several
// memory requests in flight while each store waits for its line; measured
// on frames from memory, this beat a row-at-a-time walk and memcpy. Pieces
// are cut where the destination row crosses a cache line, so that no line
// is written by two pieces.
constexpr uint32_t kInterleavedRows = 4;
constexpr uint32_t kChunkPixels = 128;
constexpr size_t kCacheLine = 64;

template <typename Row>
void TurnInterleaved(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride, uint32_t width,
                     uint32_t height, size_t srcPixelBytes, Row row) {
    uint32_t i = 0;
    for (; height >= kInterleavedRows && i <= height - kInterleavedRows; i += kInterleavedRows) {
        uint8_t* d[kInterleavedRows];
        const uint8_t* s[kInterleavedRows];
        uint32_t head[kInterleavedRows];  // pixels before the row's first line boundary
        for (uint32_t r = 0; r < kInterleavedRows; ++r) {
            d[r] = dst + (height - 1 - i - r) * dstPitch;
            s[r] = src + (i + r) * srcStride;
            // A row off the 4-byte grid has no pixel on a line boundary.
            const size_t toLine = BytesToAlignment(d[r], kCacheLine);
            head[r] = (toLine & 3) == 0 ? static_cast<uint32_t>(toLine / 4) : 0;
        }
        // Piece 0 is each row's head, piece k its k-th chunk after it.
        for (uint32_t piece = 0, begun = kInterleavedRows; begun != 0; ++piece) {
            begun = 0;
            for (uint32_t r = 0; r < kInterleavedRows; ++r) {
                const uint32_t begin = piece == 0 ? 0 : head[r] + (piece - 1) * kChunkPixels;
                if (begin >= width) continue;
                ++begun;
                const uint32_t end = head[r] + piece * kChunkPixels;
                const uint32_t pixels = (end < width ? end : width) - begin;
                if (pixels != 0) row(d[r] + size_t{begin} * 4, s[r] + begin * srcPixelBytes, pixels);
            }
        }
    }
    for (; i < height; ++i) {
        row(dst + (height - 1 - i) * dstPitch, src + i * srcStride, width);
    }
}

// Streaming stores: whole rows, one after another in the source's memory
// order. The host's rows lie end to end, so the reads are one forward
// stream, the pattern the hardware prefetcher follows best; streamed lines
// need no read for ownership, so the destination's order costs nothing.
// Walking the destination top-down instead reads the source backwards row
// by row and was a sixth to a third slower; interleaving four rows was up
// to a tenth slower. Streaming stores are weakly ordered, so each kernel
// ends in a fence before the surface is unlocked and handed to VPP.
template <typename Row>
void TurnStreaming(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride, uint32_t height, Row row) {
    for (uint32_t i = 0; i < height; ++i) {
        row(dst + (height - 1 - i) * dstPitch, src + i * srcStride);
    }
}

}  // namespace

ZAV_SSSE3 void CopyRowsFlipped32Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                      uint32_t width, uint32_t height, bool stream) {
    const size_t n = size_t{width} * 4;
    if (stream) {
        TurnStreaming(dst, dstPitch, src, srcStride, height, [n](uint8_t* d, const uint8_t* s) { StreamRow16(d, s, n); });
        _mm_sfence();
    } else {
        TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 4,
                        [](uint8_t* d, const uint8_t* s, uint32_t pixels) { CopyRow16(d, s, size_t{pixels} * 4); });
    }
}

ZAV_SSSE3 void WidenRowsFlipped24Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                       uint32_t width, uint32_t height, bool stream) {
    if (stream) {
        TurnStreaming(dst, dstPitch, src, srcStride, height,
                      [width](uint8_t* d, const uint8_t* s) { StreamWidenRow16(d, s, width); });
        _mm_sfence();
    } else {
        TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 3,
                        [](uint8_t* d, const uint8_t* s, uint32_t pixels) { WidenRow16(d, s, pixels); });
    }
}

ZAV_AVX2 void CopyRowsFlipped32Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                    uint32_t width, uint32_t height, bool stream) {
    const size_t n = size_t{width} * 4;
    if (stream) {
        TurnStreaming(dst, dstPitch, src, srcStride, height, [n](uint8_t* d, const uint8_t* s) { StreamRow32(d, s, n); });
        _mm_sfence();
    } else {
        TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 4,
                        [](uint8_t* d, const uint8_t* s, uint32_t pixels) { CopyRow32(d, s, size_t{pixels} * 4); });
    }
}

ZAV_AVX2 void WidenRowsFlipped24Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                     uint32_t width, uint32_t height, bool stream) {
    if (stream) {
        TurnStreaming(dst, dstPitch, src, srcStride, height,
                      [width](uint8_t* d, const uint8_t* s) { StreamWidenRow32(d, s, width); });
        _mm_sfence();
    } else {
        TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 3,
                        [](uint8_t* d, const uint8_t* s, uint32_t pixels) { WidenRow32(d, s, pixels); });
    }
}

#endif
