// The frame turn timed without Google Benchmark or libyuv, for the 32-bit
// Windows build, which runs under Wine and has neither: each row-copy
// variant, the automatic choice and CopyFrameToSurface beside memcpy of the
// destination's bytes, on rotating buffers so that every frame comes from
// memory. Repetitions run in a shuffled order and the table gives medians.
//   zav_frame_copy_timer_bench [repetitions]
#include <mfxstructures.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/frame_copy.h"
#include "encoder/row_copy.h"

namespace {

// Enough distinct buffers that a frame is out of the last-level cache when
// it comes round again; less than the 64-bit benchmarks' rotation, to fit
// a 32-bit address space with room to spare.
constexpr size_t kRotationBytes = size_t{128} << 20;
constexpr int kIterationsPerSample = 4;

uint8_t* Allocate(size_t bytes) {
    // Cache-line aligned, as the allocator's surfaces are.
    void* p = nullptr;
#ifdef _WIN32
    p = _aligned_malloc(bytes, 64);
#else
    p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
#endif
    if (p == nullptr) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    std::memset(p, 0x5A, bytes);
    return static_cast<uint8_t*>(p);
}

struct FreeAligned {
    void operator()(uint8_t* p) const {
#ifdef _WIN32
        _aligned_free(p);
#else
        std::free(p);
#endif
    }
};

struct Case {
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerPixel;
};

struct Implementation {
    std::string name;
    std::function<void(uint8_t* dst, const uint8_t* src)> run;
    std::vector<double> microseconds;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void RunCase(const Case& c, int repetitions, std::mt19937& rng, std::vector<std::string>& remarks) {
    const size_t pitch = size_t{c.width} * 4;
    const size_t stride = (size_t{c.width} * c.bytesPerPixel + 3) / 4 * 4;
    const size_t bytes = pitch * c.height;
    const size_t count = std::max<size_t>(2, kRotationBytes / (2 * bytes));
    std::vector<std::unique_ptr<uint8_t, FreeAligned>> sources;
    std::vector<std::unique_ptr<uint8_t, FreeAligned>> surfaces;
    for (size_t k = 0; k < count; ++k) {
        sources.emplace_back(Allocate(bytes));
        surfaces.emplace_back(Allocate(bytes));
    }
    const uint32_t w = c.width;
    const uint32_t h = c.height;
    const bool widen = c.bytesPerPixel == 3;
    std::vector<Implementation> impls;
    impls.push_back({"memcpy", [=](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, bytes); }, {}});
    std::vector<std::string> kernels;
    for (RowCopyVariant v : {RowCopyVariant::kPlain, RowCopyVariant::kSsse3, RowCopyVariant::kSsse3Stream,
                             RowCopyVariant::kAvx2, RowCopyVariant::kAvx2Stream}) {
        if (!IsRowCopyVariantSupported(v)) continue;
        kernels.emplace_back(RowCopyVariantName(v));
        impls.push_back({RowCopyVariantName(v),
                         [=](uint8_t* d, const uint8_t* s) {
                             if (widen) {
                                 WidenRowsFlipped24With(v, d, pitch, s, stride, w, h);
                             } else {
                                 CopyRowsFlipped32With(v, d, pitch, s, stride, w, h);
                             }
                         },
                         {}});
    }
    impls.push_back({"CopyFrameToSurface",
                     [=](uint8_t* d, const uint8_t* s) {
                         mfxFrameSurface1 surface{};
                         surface.Info.FourCC = MFX_FOURCC_RGB4;
                         surface.Data.B = d;
                         surface.Data.G = d + 1;
                         surface.Data.R = d + 2;
                         surface.Data.A = d + 3;
                         surface.Data.Pitch = static_cast<mfxU16>(pitch);
                         CopyFrameToSurface(&surface, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                            static_cast<int32_t>(c.bytesPerPixel * 8), s, 33333);
                     },
                     {}});

    size_t next = 0;
    std::vector<size_t> order(impls.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int r = 0; r < repetitions; ++r) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i : order) {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kIterationsPerSample; ++k) {
                next = (next + 1) % count;
                impls[i].run(surfaces[next].get(), sources[next].get());
            }
            const auto end = std::chrono::steady_clock::now();
            impls[i].microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count() /
                                            kIterationsPerSample);
        }
    }

    const std::string name = std::string(widen ? "widen24_" : "copy32_") + std::to_string(w) + "x" + std::to_string(h);
    const double memcpyUs = Median(impls[0].microseconds);
    double fastestUs = 0;
    std::string fastest;
    for (const Implementation& impl : impls) {
        const double us = Median(impl.microseconds);
        const auto [lo, hi] = std::minmax_element(impl.microseconds.begin(), impl.microseconds.end());
        std::printf("| %s | %s | %.1f us | %.1f | %.2f | %.1f-%.1f us |\n", name.c_str(), impl.name.c_str(), us,
                    static_cast<double>(bytes) / (us * 1e3), us / memcpyUs, *lo, *hi);
        if (std::find(kernels.begin(), kernels.end(), impl.name) != kernels.end() && (fastest.empty() || us < fastestUs)) {
            fastest = impl.name;
            fastestUs = us;
        }
    }
    const RowCopyChoice choice = ChooseRowCopyVariant(bytes);
    const double own = Median(impls.back().microseconds);
    char line[512];
    std::snprintf(line, sizeof line, "- %s: auto chose %s: %s", name.c_str(), RowCopyVariantName(choice.variant),
                  choice.reason);
    remarks.emplace_back(line);
    std::snprintf(line, sizeof line,
                  "- %s: CopyFrameToSurface %.2fx the fastest variant (%s, %.2fx memcpy) and %.2fx memcpy",
                  name.c_str(), own / fastestUs, fastest.c_str(), fastestUs / memcpyUs, own / memcpyUs);
    remarks.emplace_back(line);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::mt19937 rng(29);
    std::printf("%u-bit build; medians of %d shuffled repetitions of %d frames each\n\n",
                static_cast<unsigned>(sizeof(void*) * 8), repetitions, kIterationsPerSample);
    std::printf("| case | implementation | median | GB/s | x memcpy | spread |\n|---|---|---:|---:|---:|---:|\n");
    std::vector<std::string> remarks;
    for (const Case& c : {Case{1920, 1080, 4}, Case{1920, 1080, 3}, Case{3840, 2160, 4}, Case{3840, 2160, 3}}) {
        RunCase(c, repetitions, rng, remarks);
    }
    std::printf("\nMedians; the spread is the fastest and slowest repetition.\n\n");
    for (const std::string& remark : remarks) {
        std::printf("%s\n", remark.c_str());
    }
    return 0;
}
