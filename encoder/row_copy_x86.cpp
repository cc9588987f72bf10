// SSSE3 and AVX2 row kernels. Each function carries its own target
// attribute, so the file needs no extra flags and the module still runs on
// CPUs without these features (the dispatcher never calls them there).
#include "encoder/row_copy_kernels.h"

#ifdef ZAV_CPU_X86

#include <immintrin.h>

#include <cstring>

#define ZAV_SSSE3 __attribute__((target("ssse3")))
#define ZAV_AVX2 __attribute__((target("avx2")))

namespace {

size_t BytesToAlignment(const uint8_t* p, size_t alignment) {
    return (alignment - (reinterpret_cast<uintptr_t>(p) & (alignment - 1))) & (alignment - 1);
}

// --- 32 bits a pixel: a plain byte copy per row ----------------------------

ZAV_SSSE3 void CopyRow16(uint8_t* d, const uint8_t* s, size_t n, bool stream) {
    if (n < 16) {
        std::memcpy(d, s, n);
        return;
    }
    size_t x = 0;
    if (stream) {
        // One unaligned vector covers a misaligned head; the aligned loop
        // overlaps it with the same bytes. An aligned row skips it, since a
        // cached store into a line being streamed costs a read of that line.
        x = BytesToAlignment(d, 16);
        if (x != 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        }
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
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        }
    } else {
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
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        }
    }
    if (x < n) {
        // The last vector ends at the row's end and rewrites identical bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    }
}

ZAV_AVX2 void CopyRow32(uint8_t* d, const uint8_t* s, size_t n, bool stream) {
    if (n < 32) {
        std::memcpy(d, s, n);
        return;
    }
    size_t x = 0;
    if (stream) {
        x = BytesToAlignment(d, 32);
        if (x != 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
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
    } else {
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
    }
    if (x < n) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32)));
    }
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

ZAV_SSSE3 void WidenRow16(uint8_t* d, const uint8_t* s, uint32_t width, bool stream) {
    if (width < 16) {
        WidenRowPlain(d, s, width);
        return;
    }
    const __m128i low = WidenLow4();
    const __m128i high = WidenHigh4();
    uint32_t x = 0;
    // Non-temporal stores need 16-byte alignment on a pixel boundary, which
    // exists only when the row starts on a 4-byte boundary.
    if (stream && (reinterpret_cast<uintptr_t>(d) & 3) == 0) {
        x = static_cast<uint32_t>(BytesToAlignment(d, 16) / 4);
        if (x != 0) {
            Widen16Pixels<false>(d, s, low, high);
        }
        for (; x + 16 <= width; x += 16) {
            Widen16Pixels<true>(d + size_t{x} * 4, s + size_t{x} * 3, low, high);
        }
    } else {
        for (; x + 16 <= width; x += 16) {
            Widen16Pixels<false>(d + size_t{x} * 4, s + size_t{x} * 3, low, high);
        }
    }
    if (x < width) {
        // The last block ends at the row's end and rewrites identical bytes.
        const uint32_t last = width - 16;
        Widen16Pixels<false>(d + size_t{last} * 4, s + size_t{last} * 3, low, high);
    }
}

// 8 pixels from exactly 24 source bytes: two 16-byte loads at 0 and 8, the
// second lane taking its pixels from byte 4 on.
ZAV_AVX2 inline __m256i Widen8Pixels(const uint8_t* s, __m256i mask) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), mask);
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

ZAV_AVX2 void WidenRow32(uint8_t* d, const uint8_t* s, uint32_t width, bool stream) {
    if (width < 8) {
        WidenRowPlain(d, s, width);
        return;
    }
    const __m256i mask = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,
                                          0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m256i splitMask = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,
                                               4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
    uint32_t x = 0;
    if (width >= 32) {
        const __m256i spread = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
        const __m256i spreadLast = _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7);
        if (stream && (reinterpret_cast<uintptr_t>(d) & 3) == 0) {
            x = static_cast<uint32_t>(BytesToAlignment(d, 32) / 4);
            if (x != 0) {
                Widen32Pixels<false>(d, s, spread, spreadLast, mask);
            }
            for (; x + 32 <= width; x += 32) {
                Widen32Pixels<true>(d + size_t{x} * 4, s + size_t{x} * 3, spread, spreadLast, mask);
            }
        } else {
            for (; x + 32 <= width; x += 32) {
                Widen32Pixels<false>(d + size_t{x} * 4, s + size_t{x} * 3, spread, spreadLast, mask);
            }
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

// Frames are walked in the source's memory order (destination rows from
// the bottom up), four rows at a time, a piece of each in turn. The reads
// then form a few forward streams that the hardware prefetcher follows and
// that keep several memory requests in flight; measured on frames from
// memory, this beat both a row-at-a-time walk and memcpy.
//
// Pieces are cut where the destination row crosses a cache line, so no
// line is written by two pieces: a line half filled by streaming stores
// and finished later goes to memory twice, and a line written by plain
// stores and then streamed is read back first. With the surface 16 bytes
// past a line, as malloc returns large blocks, pieces cut at fixed pixel
// counts made the 24-bit turn several times slower.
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

}  // namespace

ZAV_SSSE3 void CopyRowsFlipped32Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                      uint32_t width, uint32_t height, bool stream) {
    TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 4,
                    [stream](uint8_t* d, const uint8_t* s, uint32_t pixels) { CopyRow16(d, s, size_t{pixels} * 4, stream); });
    if (stream) {
        _mm_sfence();
    }
}

ZAV_SSSE3 void WidenRowsFlipped24Ssse3(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                       uint32_t width, uint32_t height, bool stream) {
    TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 3,
                    [stream](uint8_t* d, const uint8_t* s, uint32_t pixels) { WidenRow16(d, s, pixels, stream); });
    if (stream) {
        _mm_sfence();
    }
}

ZAV_AVX2 void CopyRowsFlipped32Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                    uint32_t width, uint32_t height, bool stream) {
    TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 4,
                    [stream](uint8_t* d, const uint8_t* s, uint32_t pixels) { CopyRow32(d, s, size_t{pixels} * 4, stream); });
    if (stream) {
        _mm_sfence();
    }
}

ZAV_AVX2 void WidenRowsFlipped24Avx2(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcStride,
                                     uint32_t width, uint32_t height, bool stream) {
    TurnInterleaved(dst, dstPitch, src, srcStride, width, height, 3,
                    [stream](uint8_t* d, const uint8_t* s, uint32_t pixels) { WidenRow32(d, s, pixels, stream); });
    if (stream) {
        _mm_sfence();
    }
}

#endif
