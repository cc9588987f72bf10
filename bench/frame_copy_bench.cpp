// The frame turn of frame submission (bottom-up host frame into a top-down
// RGB4 surface) at 32 and 24 bits: each row kernel variant, the module's
// CopyFrameToSurface, libyuv and a memcpy of the destination's bytes, all
// on the same rotating buffers so that every frame comes from memory.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "encoder/row_copy.h"

#ifdef ZAV_BENCH_HAVE_FRAME_COPY
#include <mfxstructures.h>

#include "encoder/frame_copy.h"
#endif

namespace {

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Cache-line aligned, as a surface from the allocator and a large host
// allocation are; every implementation sees the same alignment.
Buffer AlignedBuffer(size_t bytes) {
    return Buffer(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
}

struct FramePair {
    Buffer src;  // sized for 32 bits; 24-bit frames use its start
    Buffer dst;
};

// Host frames and surfaces of one size, enough of them to defeat the cache.
class FramePool {
public:
    FramePool(uint32_t width, uint32_t height) : m_width(width), m_height(height) {
        m_pitch = size_t{width} * 4;
        const size_t bytes = m_pitch * height;
        const size_t count = std::max<size_t>(2, (kColdRotationBytes + 2 * bytes - 1) / (2 * bytes));
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        for (size_t k = 0; k < count; ++k) {
            FramePair pair{AlignedBuffer(bytes), AlignedBuffer(bytes)};
            for (size_t i = 0; i + 8 <= bytes; i += 8) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                std::memcpy(pair.src.get() + i, &seed, 8);
            }
            std::memset(pair.dst.get(), 0, bytes);
            m_pairs.push_back(std::move(pair));
        }
    }

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    size_t Pitch() const { return m_pitch; }
    size_t DestinationBytes() const { return m_pitch * m_height; }
    size_t Stride(uint32_t bytesPerPixel) const { return (size_t{m_width} * bytesPerPixel + 3) / 4 * 4; }
    FramePair& Next() {
        m_next = (m_next + 1) % m_pairs.size();
        return m_pairs[m_next];
    }

private:
    uint32_t m_width;
    uint32_t m_height;
    size_t m_pitch;
    std::vector<FramePair> m_pairs;
    size_t m_next = 0;
};

FramePool& PoolFor(uint32_t width, uint32_t height) {
    // Built on first use and kept: every implementation of a size shares it.
    static std::vector<std::unique_ptr<FramePool>> pools;
    for (auto& pool : pools) {
        if (pool->Width() == width && pool->Height() == height) {
            return *pool;
        }
    }
    pools.push_back(std::make_unique<FramePool>(width, height));
    return *pools.back();
}

using CopyFn = std::function<void(FramePool&, FramePair&, uint32_t bytesPerPixel)>;

void Register(const std::string& caseName, const std::string& implementation, uint32_t width, uint32_t height,
              uint32_t bytesPerPixel, CopyFn copy) {
    NoteBenchmark(caseName, implementation, size_t{width} * 4 * height);
    benchmark::RegisterBenchmark((caseName + "/" + implementation).c_str(),
                                 [=](benchmark::State& state) {
                                     FramePool& pool = PoolFor(width, height);
                                     for (auto _ : state) {
                                         FramePair& pair = pool.Next();
                                         copy(pool, pair, bytesPerPixel);
                                         benchmark::DoNotOptimize(pair.dst.get());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                             static_cast<int64_t>(pool.DestinationBytes()));
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

void RegisterFrameCopyBenchmarks() {
    const RowCopyVariant variants[] = {RowCopyVariant::kPlain, RowCopyVariant::kSsse3, RowCopyVariant::kSsse3Stream,
                                       RowCopyVariant::kAvx2, RowCopyVariant::kAvx2Stream};
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        for (uint32_t bytesPerPixel : {4u, 3u}) {
            const std::string caseName = std::string(bytesPerPixel == 4 ? "copy32_" : "widen24_") +
                                         std::to_string(size.width) + "x" + std::to_string(size.height);
            const uint32_t w = size.width;
            const uint32_t h = size.height;
            Register(caseName, "memcpy", w, h, bytesPerPixel, [](FramePool& pool, FramePair& pair, uint32_t) {
                std::memcpy(pair.dst.get(), pair.src.get(), pool.DestinationBytes());
            });
            // libyuv flips with a negative height; RGB24ToARGB writes 255 as
            // the fourth byte where the module writes 0, a speed yardstick only.
            Register(caseName, "libyuv", w, h, bytesPerPixel, [](FramePool& pool, FramePair& pair, uint32_t bpp) {
                const int width = static_cast<int>(pool.Width());
                const int height = static_cast<int>(pool.Height());
                const int stride = static_cast<int>(pool.Stride(bpp));
                const int pitch = static_cast<int>(pool.Pitch());
                if (bpp == 4) {
                    libyuv::ARGBCopy(pair.src.get(), stride, pair.dst.get(), pitch, width, -height);
                } else {
                    libyuv::RGB24ToARGB(pair.src.get(), stride, pair.dst.get(), pitch, width, -height);
                }
            });
            for (RowCopyVariant variant : variants) {
                if (!IsRowCopyVariantSupported(variant)) {
                    continue;
                }
                Register(caseName, RowCopyVariantName(variant), w, h, bytesPerPixel,
                         [variant](FramePool& pool, FramePair& pair, uint32_t bpp) {
                             if (bpp == 4) {
                                 CopyRowsFlipped32With(variant, pair.dst.get(), pool.Pitch(), pair.src.get(),
                                                       pool.Stride(4), pool.Width(), pool.Height());
                             } else {
                                 WidenRowsFlipped24With(variant, pair.dst.get(), pool.Pitch(), pair.src.get(),
                                                        pool.Stride(3), pool.Width(), pool.Height());
                             }
                         });
            }
            Register(caseName, "auto", w, h, bytesPerPixel, [](FramePool& pool, FramePair& pair, uint32_t bpp) {
                if (bpp == 4) {
                    CopyRowsFlipped32(pair.dst.get(), pool.Pitch(), pair.src.get(), pool.Stride(4), pool.Width(),
                                      pool.Height());
                } else {
                    WidenRowsFlipped24(pair.dst.get(), pool.Pitch(), pair.src.get(), pool.Stride(3), pool.Width(),
                                       pool.Height());
                }
            });
#ifdef ZAV_BENCH_HAVE_FRAME_COPY
            Register(caseName, "CopyFrameToSurface", w, h, bytesPerPixel,
                     [](FramePool& pool, FramePair& pair, uint32_t bpp) {
                         mfxFrameSurface1 surface{};
                         surface.Info.FourCC = MFX_FOURCC_RGB4;
                         surface.Data.B = pair.dst.get();
                         surface.Data.G = surface.Data.B + 1;
                         surface.Data.R = surface.Data.B + 2;
                         surface.Data.A = surface.Data.B + 3;
                         surface.Data.Pitch = static_cast<mfxU16>(pool.Pitch());
                         CopyFrameToSurface(&surface, static_cast<int32_t>(pool.Width()),
                                            static_cast<int32_t>(pool.Height()), static_cast<int32_t>(bpp * 8),
                                            pair.src.get(), 33333);
                     });
#endif
        }
    }
}
