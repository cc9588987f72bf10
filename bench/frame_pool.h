// Host frames and surfaces of one size for the benchmarks, enough of them
// that every iteration meets a frame that is no longer in the cache.
#ifndef ZAV_BENCH_FRAME_POOL_H
#define ZAV_BENCH_FRAME_POOL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Cache-line aligned, as a surface from the allocator and a large host
// allocation are; every implementation sees the same alignment.
Buffer AlignedBuffer(size_t bytes);

// Bytes past the destination's frame, so that a surface may start off the
// cache-line grid.
constexpr size_t kSurfaceSlack = 64;

struct FramePair {
    Buffer src;  // sized for 32 bits; 24-bit frames use its start
    Buffer dst;  // a surface with a pitch of width*4, kSurfaceSlack to spare
};

class FramePool {
public:
    FramePool(uint32_t width, uint32_t height);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    size_t Pitch() const { return m_pitch; }
    size_t DestinationBytes() const { return m_pitch * m_height; }
    // The host's row size: width*bytes rounded up to 4.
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

// Built on first use and kept, so every implementation of a size shares it.
FramePool& PoolFor(uint32_t width, uint32_t height);

#endif
