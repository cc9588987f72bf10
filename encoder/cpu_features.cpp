/*
 * Reads the CPU's flags on the first call and keeps them for later ones; off x86 each flag stays
 * false.
 */
#include "encoder/cpu_features.h"

const CpuFeatures& GetCpuFeatures() {
    static const CpuFeatures features = [] {
        CpuFeatures f;
#ifdef ZAV_CPU_X86
        __builtin_cpu_init();
        f.sse2 = __builtin_cpu_supports("sse2") != 0;
        f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
        f.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
        return f;
    }();
    return features;
}
