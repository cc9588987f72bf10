// The whole Encode export, GetFrame and ReleaseFrame included, against the
// scripted fake SDK, beside memcpy and libyuv of the same frames. The fake's
// VPP reads every frame back through the allocator and keeps a copy in its
// call log, so the figure holds that copy too: it bounds the module's own
// per-frame cost from above.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_cases.h"
#include "bench/frame_pool.h"
#include "fake_mfx/fake_mfx.h"
#include "zav/zav.h"

namespace {

// One recording at the pool's size, open for the whole benchmark.
class Recording {
public:
    Recording(uint32_t width, uint32_t height) {
        m_folder = std::filesystem::temp_directory_path() / "zav_encode_bench";
        std::filesystem::create_directories(m_folder);
        const std::string config = (m_folder / "Zav.cfg").string();
        std::ofstream(config, std::ios::trunc)
            << "[AVC]\nD3DMode=0\nTargetUsage=4\nTargetBitrate=5000\nAsyncDepth=4\n";
        fake_mfx::Reset();
        // The fake's own copy of each frame would be timed as the plug-in's.
        fake_mfx::GetScript().recordVppPixels = false;
        m_ok = Init(config.c_str()) == S_OK;
        ENCODER_START_PARAMS params{};
        params.dwSrcWidth = params.dwDstWidth = width;
        params.dwSrcHeight = params.dwDstHeight = height;
        params.dwFrameRate = 30;
        m_ok = m_ok && StartEncoding(0, &params) == S_OK;
    }
    ~Recording() {
        StopEncoding(0);
        Drain();
        Uninit();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool Ok() const { return m_ok; }

    static void Drain() {
        ENCODER_OUTPUT_FRAME out{};
        while (GetFrame(0, &out) == S_OK) {
            ReleaseFrame(0, &out);
        }
    }

private:
    std::filesystem::path m_folder;
    bool m_ok = false;
};

void ForgetFakeCalls() {
    // The fake logs every call; a long run would otherwise grow the log
    // without end. Only the log is cleared, not the session.
    fake_mfx::ClearCalls();
}

void RegisterSize(uint32_t width, uint32_t height) {
    for (uint32_t bytesPerPixel : {4u, 3u}) {
        const std::string caseName = std::string(bytesPerPixel == 4 ? "encode_rgb4_" : "encode_rgb3_") +
                                     std::to_string(width) + "x" + std::to_string(height);
        const size_t bytes = size_t{width} * 4 * height;
        NoteBenchmark(caseName, "memcpy", bytes);
        benchmark::RegisterBenchmark((caseName + "/memcpy").c_str(), [=](benchmark::State& state) {
            FramePool& pool = PoolFor(width, height);
            for (auto _ : state) {
                FramePair& pair = pool.Next();
                std::memcpy(pair.dst.get(), pair.src.get(), pool.DestinationBytes());
                benchmark::ClobberMemory();
            }
        })->UseRealTime()->Unit(benchmark::kMicrosecond);
        NoteBenchmark(caseName, "libyuv", bytes);
        benchmark::RegisterBenchmark((caseName + "/libyuv").c_str(), [=](benchmark::State& state) {
            FramePool& pool = PoolFor(width, height);
            const int w = static_cast<int>(width);
            const int h = static_cast<int>(height);
            for (auto _ : state) {
                FramePair& pair = pool.Next();
                if (bytesPerPixel == 4) {
                    libyuv::ARGBCopy(pair.src.get(), static_cast<int>(pool.Stride(4)), pair.dst.get(),
                                     static_cast<int>(pool.Pitch()), w, -h);
                } else {
                    libyuv::RGB24ToARGB(pair.src.get(), static_cast<int>(pool.Stride(3)), pair.dst.get(),
                                        static_cast<int>(pool.Pitch()), w, -h);
                }
                benchmark::ClobberMemory();
            }
        })->UseRealTime()->Unit(benchmark::kMicrosecond);
        NoteBenchmark(caseName, "Encode", bytes);
        benchmark::RegisterBenchmark((caseName + "/Encode").c_str(), [=](benchmark::State& state) {
            FramePool& pool = PoolFor(width, height);
            Recording recording(width, height);
            if (!recording.Ok()) {
                state.SkipWithError("the recording did not start against the fake SDK");
                return;
            }
            uint64_t timestamp = 0;
            for (auto _ : state) {
                ENCODER_INPUT_FRAME frame{};
                frame.qwTimestamp = timestamp += 33333;
                frame.dwFourCC = bytesPerPixel == 4 ? ZAV_FOURCC_RGB4 : ZAV_FOURCC_RGB3;
                frame.dwWidth = static_cast<int32_t>(width);
                frame.dwHeight = static_cast<int32_t>(height);
                frame.lpData = pool.Next().src.get();
                if (Encode(0, &frame) != S_OK) {
                    state.SkipWithError("Encode failed against the fake SDK");
                    break;
                }
                Recording::Drain();
                ForgetFakeCalls();
            }
        })->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

void RegisterBenchmarks() {
    RegisterSize(1920, 1080);
    RegisterSize(3840, 2160);
}
