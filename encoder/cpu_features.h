// The instruction-set extensions the fast paths choose between, read from
// the CPU once.
#ifndef ZAV_ENCODER_CPU_FEATURES_H
#define ZAV_ENCODER_CPU_FEATURES_H

#if defined(__i386__) || defined(__x86_64__)
#define ZAV_CPU_X86 1
#endif

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;
};

const CpuFeatures& GetCpuFeatures();

#endif
