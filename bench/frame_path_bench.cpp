// The per-frame kernels beside their yardsticks.
#include "bench/bench_cases.h"

void RegisterBenchmarks() {
    RegisterFrameCopyBenchmarks();
    RegisterAnnexBBenchmarks();
}
