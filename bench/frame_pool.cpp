/*
 * Builds the buffers the frame benchmarks share: pseudo-random sources and zeroed destinations,
 * one pool for each size, found again by width and height.
 */
#include "bench/frame_pool.h"

#include <algorithm>
#include <cstring>

#include "bench/bench_cases.h"

Buffer AlignedBuffer(size_t bytes) {
    // aligned_alloc wants a multiple of the alignment, so 100 bytes become 128.
    return Buffer(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
}

FramePool::FramePool(uint32_t width, uint32_t height) : m_width(width), m_height(height) {
    m_pitch = size_t{width} * 4;
    const size_t bytes = m_pitch * height;
    // Rounds up over source and destination together: 1920x1080 takes 16588800 bytes a pair, so 11
    // pairs reach 160 MiB, and larger frames still get two.
    const size_t count = std::max<size_t>(2, (kColdRotationBytes + 2 * bytes - 1) / (2 * bytes));
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (size_t k = 0; k < count; ++k) {
        FramePair pair{AlignedBuffer(bytes), AlignedBuffer(bytes + kSurfaceSlack)};
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            std::memcpy(pair.src.get() + i, &seed, 8);
        }
        std::memset(pair.dst.get(), 0, bytes + kSurfaceSlack);
        m_pairs.push_back(std::move(pair));
    }
}

FramePool& PoolFor(uint32_t width, uint32_t height) {
    static std::vector<std::unique_ptr<FramePool>> pools;
    for (auto& pool : pools) {
        if (pool->Width() == width && pool->Height() == height) {
            return *pool;
        }
    }
    pools.push_back(std::make_unique<FramePool>(width, height));
    return *pools.back();
}
