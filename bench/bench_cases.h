// What the benchmark programs share: the registration of each group and the
// bookkeeping that turns medians into ratios.
#ifndef ZAV_BENCH_BENCH_CASES_H
#define ZAV_BENCH_BENCH_CASES_H

#include <cstddef>
#include <string>
#include <vector>

// Benchmarks are named "<case>/<implementation>"; within a case every
// implementation moves the same bytes, so ratios between them compare speed.
// The implementations "memcpy" and "libyuv" are the yardsticks.
void RegisterFrameCopyBenchmarks();
void RegisterAnnexBBenchmarks();
void RegisterEncodeBenchmarks();
// What a program runs: each benchmark program defines it.
void RegisterBenchmarks();

// Records a registered benchmark, in order, with the bytes its case moves
// per iteration (for GB/s).
void NoteBenchmark(const std::string& caseName, const std::string& implementation, size_t bytes);
size_t CaseBytes(const std::string& caseName);

// Lines printed under the table: a remark on a case (such as which variant
// the automatic choice took and why), and a comparison of one
// implementation with the fastest of its rivals and with memcpy.
void NoteRemark(const std::string& caseName, const std::string& remark);
void NoteComparison(const std::string& caseName, const std::string& subject, const std::vector<std::string>& rivals);

// Enough bytes of distinct buffers that each iteration meets a frame that is
// no longer in the last-level cache.
constexpr size_t kColdRotationBytes = size_t{160} << 20;

#endif
