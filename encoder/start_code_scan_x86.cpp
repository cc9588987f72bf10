// SSE2 and AVX2 start code searches. Each step turns 64 bytes into a mask
// of zero bytes with two (AVX2) or four (SSE2) compares; a prefix can only
// start where two zeros meet, which ordinary encoded data almost never
// shows, so the 01 behind a pair is checked byte by byte. The last
// positions go through the exact byte rule.
#include "encoder/start_code_scan_kernels.h"

#ifdef ZAV_CPU_X86

#include <immintrin.h>

#include "encoder/start_code_scan.h"

#define ZAV_SSE2 __attribute__((target("sse2")))
#define ZAV_AVX2 __attribute__((target("avx2")))

namespace {

ZAV_SSE2 inline uint64_t ZeroMask64Sse2(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << (16 * k);
    }
    return mask;
}

ZAV_AVX2 inline uint64_t ZeroMask64Avx2(const uint8_t* p) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, zero)))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, zero)))} << 32;
}

}  // namespace

// Both searches run the same steps; each is written out under its own
// target so that its mask function is inlined.
//
// A step at q covers prefixes at q..q+63, which are valid while
// q+63+4 <= count; the 01 check reads up to q+65. A pair straddling two
// steps is caught through the previous step's last zero.
ZAV_AVX2 uint32_t FindStartCodePrefixAvx2(const uint8_t* data, uint32_t count, uint32_t from) {
    uint32_t q = from;
    bool lastWasZero = false;
    for (; count >= 67 && q <= count - 67; q += 64) {
        const uint64_t zeros = ZeroMask64Avx2(data + q);
        if (zeros == 0) {
            lastWasZero = false;
            continue;
        }
        if (lastWasZero && (zeros & 1) != 0 && data[q + 1] == 1) {
            return q - 1;
        }
        lastWasZero = (zeros >> 63) != 0;
        for (uint64_t pairs = zeros & (zeros >> 1); pairs != 0; pairs &= pairs - 1) {
            const uint32_t p = q + static_cast<uint32_t>(__builtin_ctzll(pairs));
            if (data[p + 2] == 1) {
                return p;
            }
        }
    }
    // q <= count-3 here; a prefix at q-1 is still a full four-byte window.
    if (lastWasZero && data[q] == 0 && data[q + 1] == 1) {
        return q - 1;
    }
    return FindStartCodePrefixTail(data, count, q);
}

ZAV_SSE2 uint32_t FindStartCodePrefixSse2(const uint8_t* data, uint32_t count, uint32_t from) {
    uint32_t q = from;
    bool lastWasZero = false;
    for (; count >= 67 && q <= count - 67; q += 64) {
        const uint64_t zeros = ZeroMask64Sse2(data + q);
        if (zeros == 0) {
            lastWasZero = false;
            continue;
        }
        if (lastWasZero && (zeros & 1) != 0 && data[q + 1] == 1) {
            return q - 1;
        }
        lastWasZero = (zeros >> 63) != 0;
        for (uint64_t pairs = zeros & (zeros >> 1); pairs != 0; pairs &= pairs - 1) {
            const uint32_t p = q + static_cast<uint32_t>(__builtin_ctzll(pairs));
            if (data[p + 2] == 1) {
                return p;
            }
        }
    }
    if (lastWasZero && data[q] == 0 && data[q + 1] == 1) {
        return q - 1;
    }
    return FindStartCodePrefixTail(data, count, q);
}

#endif
