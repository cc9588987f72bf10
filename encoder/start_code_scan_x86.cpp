// SSE2 and AVX2 start code searches. A vector step tests 32 or 64 positions
// for a 00 00 pair and only on a hit for the 01 behind it, so ordinary
// encoded data costs two compares a vector. The last positions go through
// the exact byte rule.
#include "encoder/start_code_scan_kernels.h"

#ifdef ZAV_START_CODE_SCAN_X86

#include <immintrin.h>

#include "encoder/start_code_scan.h"

#define ZAV_SSE2 __attribute__((target("sse2")))
#define ZAV_AVX2 __attribute__((target("avx2")))

namespace {

ZAV_SSE2 inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit k set where 00 00 01 starts at p+k, for 16 positions (reads p..p+17).
ZAV_SSE2 inline uint32_t PrefixMask16(const uint8_t* p, __m128i one, uint32_t pairs) {
    const __m128i third = _mm_cmpeq_epi8(Load16(p + 2), one);
    return pairs & static_cast<uint32_t>(_mm_movemask_epi8(third));
}

ZAV_AVX2 inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

uint32_t FirstBit(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask));
}

}  // namespace

ZAV_SSE2 uint32_t FindStartCodePrefixSse2(const uint8_t* data, uint32_t count, uint32_t from) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    uint32_t q = from;
    // A prefix at q+k with k < 16 is valid while q+k+4 <= count; the loads
    // read up to q+17, inside the data under the same bound.
    for (; count >= 19 && q <= count - 19; q += 16) {
        const __m128i first = _mm_cmpeq_epi8(Load16(data + q), zero);
        const __m128i second = _mm_cmpeq_epi8(Load16(data + q + 1), zero);
        const uint32_t pairs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(first, second)));
        if (pairs != 0) {
            const uint32_t mask = PrefixMask16(data + q, one, pairs);
            if (mask != 0) {
                return q + FirstBit(mask);
            }
        }
    }
    return FindStartCodePrefixTail(data, count, q);
}

ZAV_AVX2 uint32_t FindStartCodePrefixAvx2(const uint8_t* data, uint32_t count, uint32_t from) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    uint32_t q = from;
    // Two vectors a step: positions q..q+63, reads up to q+65.
    for (; count >= 67 && q <= count - 67; q += 64) {
        const __m256i pairsLow =
            _mm256_and_si256(_mm256_cmpeq_epi8(Load32(data + q), zero), _mm256_cmpeq_epi8(Load32(data + q + 1), zero));
        const __m256i pairsHigh = _mm256_and_si256(_mm256_cmpeq_epi8(Load32(data + q + 32), zero),
                                                   _mm256_cmpeq_epi8(Load32(data + q + 33), zero));
        if (_mm256_testz_si256(_mm256_or_si256(pairsLow, pairsHigh), _mm256_or_si256(pairsLow, pairsHigh))) {
            continue;
        }
        const uint32_t low = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(pairsLow, _mm256_cmpeq_epi8(Load32(data + q + 2), one))));
        if (low != 0) {
            return q + FirstBit(low);
        }
        const uint32_t high = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(pairsHigh, _mm256_cmpeq_epi8(Load32(data + q + 34), one))));
        if (high != 0) {
            return q + 32 + FirstBit(high);
        }
    }
    for (; count >= 35 && q <= count - 35; q += 32) {
        const __m256i pairs =
            _mm256_and_si256(_mm256_cmpeq_epi8(Load32(data + q), zero), _mm256_cmpeq_epi8(Load32(data + q + 1), zero));
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(pairs, _mm256_cmpeq_epi8(Load32(data + q + 2), one))));
        if (mask != 0) {
            return q + FirstBit(mask);
        }
    }
    return FindStartCodePrefixTail(data, count, q);
}

#endif
