// Per-variant start code searches behind start_code_scan.h. Each answers for
// count >= 4 and from <= count-4 only; the caller rules out the rest.
#ifndef ZAV_ENCODER_START_CODE_SCAN_KERNELS_H
#define ZAV_ENCODER_START_CODE_SCAN_KERNELS_H

#include <cstdint>

#include "encoder/cpu_features.h"

uint32_t FindStartCodePrefixPlain(const uint8_t* data, uint32_t count, uint32_t from);
// The exact rule for the last few positions, from q on, after a vector loop
// has found nothing before q (from <= q).
uint32_t FindStartCodePrefixTail(const uint8_t* data, uint32_t count, uint32_t q);

#ifdef ZAV_CPU_X86
uint32_t FindStartCodePrefixSse2(const uint8_t* data, uint32_t count, uint32_t from);
uint32_t FindStartCodePrefixAvx2(const uint8_t* data, uint32_t count, uint32_t from);
#endif

#endif
