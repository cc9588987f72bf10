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
#include "bench/frame_pool.h"
#include "encoder/row_copy.h"

#ifdef ZAV_BENCH_HAVE_FRAME_COPY
#include <mfxstructures.h>

#include "encoder/frame_copy.h"
#endif

namespace {

using CopyFn = std::function<void(FramePool&, FramePair&, uint32_t bytesPerPixel)>;

void Register(const std::string& caseName, const std::string& implementation, uint32_t width, uint32_t height,
              uint32_t bytesPerPixel, CopyFn copy) {
    // Counts the destination's four bytes a pixel for 24-bit sources too: 1920x1080 gives 8294400
    // bytes in both cases.
    NoteBenchmark(caseName, implementation, size_t{width} * 4 * height);
    benchmark::RegisterBenchmark((caseName + "/" + implementation).c_str(),
                                 [=](benchmark::State& state) {
                                     // Runs after Register has returned, which is why the lambda
                                     // holds copies. The first lookup of a size fills its buffers,
                                     // outside the timed loop.
                                     FramePool& pool = PoolFor(width, height);
                                     for (auto _ : state) {
                                         FramePair& pair = pool.Next();
                                         copy(pool, pair, bytesPerPixel);
                                         // Lets the destination's address escape; together with
                                         // ClobberMemory this forces the pixel writes to happen
                                         // although nothing here reads them.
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
            std::vector<std::string> kernels;
            for (RowCopyVariant variant : variants) {
                if (!IsRowCopyVariantSupported(variant)) {
                    continue;
                }
                kernels.emplace_back(RowCopyVariantName(variant));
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
            const RowCopyChoice choice = ChooseRowCopyVariant(size_t{w} * 4 * h);
            NoteRemark(caseName, std::string("auto chose ") + RowCopyVariantName(choice.variant) + ": " +
                                     choice.reason + " (" + std::to_string(size_t{w} * 4 * h) +
                                     " bytes, streaming from " + std::to_string(kRowCopyStreamingBytes) + ")");
            Register(caseName, "auto", w, h, bytesPerPixel, [](FramePool& pool, FramePair& pair, uint32_t bpp) {
                if (bpp == 4) {
                    CopyRowsFlipped32(pair.dst.get(), pool.Pitch(), pair.src.get(), pool.Stride(4), pool.Width(),
                                      pool.Height());
                } else {
                    WidenRowsFlipped24(pair.dst.get(), pool.Pitch(), pair.src.get(), pool.Stride(3), pool.Width(),
                                       pool.Height());
                }
            });
            // malloc returns large blocks 16 bytes past a cache line, so the
            // system-memory allocator's surfaces start there.
            Register(caseName, "auto_dst16", w, h, bytesPerPixel, [](FramePool& pool, FramePair& pair, uint32_t bpp) {
                uint8_t* surface = pair.dst.get() + kSurfaceSlack / 4;
                if (bpp == 4) {
                    CopyRowsFlipped32(surface, pool.Pitch(), pair.src.get(), pool.Stride(4), pool.Width(),
                                      pool.Height());
                } else {
                    WidenRowsFlipped24(surface, pool.Pitch(), pair.src.get(), pool.Stride(3), pool.Width(),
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
            NoteComparison(caseName, "CopyFrameToSurface", kernels);
#endif
        }
    }
}
