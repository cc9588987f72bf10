// Annex B to length-prefixed payload for a ~200 KB encoded frame of 10 and
// of 200 NAL units, from memory (rotating frames) and from cache (one frame):
// a memcpy of the frame, the fast scan alone, the two-pass conversion with
// its one allocation, a plain byte loop that grows its buffer unit by unit,
// and the module's ConvertAnnexB / PackageBitstream as they stand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "encoder/encoded_frame.h"
#include "encoder/start_code_scan.h"

#ifdef ZAV_BENCH_HAVE_PAYLOAD
#include "encoder/payload.h"
#include "encoder/zav_encoder.h"
#endif

namespace {

constexpr uint32_t kFrameBytes = 200 * 1024;

// Slice data as an encoder writes it: random bytes with emulation
// prevention, so 00 00 0x (x <= 3) only ever appears as a start code.
std::vector<uint8_t> EncodedFrame(uint32_t units, std::mt19937& rng) {
    std::vector<uint8_t> data;
    data.reserve(kFrameBytes + 64);
    const uint32_t unitBytes = kFrameBytes / units;
    for (uint32_t u = 0; u < units; ++u) {
        // The first unit gets the four-byte start code 00 00 00 01, and about one in four of the
        // others does too, so both forms turn up in a scan.
        if (u == 0 || rng() % 4 == 0) {
            data.push_back(0);
        }
        data.insert(data.end(), {0, 0, 1, static_cast<uint8_t>(u == 0 ? 0x65 : 0x41)});
        uint32_t zeros = 0;
        for (uint32_t k = 0; k < unitBytes; ++k) {
            uint8_t byte = static_cast<uint8_t>(rng());
            // A 3 goes in front of the byte, so 00 00 01 becomes 00 00 03 01. The run restarts
            // there, and the byte itself is counted afresh below.
            if (zeros >= 2 && byte <= 3) {
                data.push_back(3);
                zeros = 0;
            }
            data.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        // A zero left at the end would run into the next start code and make 00 00 01 read as the
        // four-byte form.
        if (data.back() == 0) {
            data.back() = 0x80;  // a slice ends in its stop bit
        }
    }
    return data;
}

// Uses the same seed as AnnexBPool, so this is the size of the pool's first frame, known at
// registration without building the pool.
size_t FrameBytes(uint32_t units) {
    std::mt19937 rng(units);
    return EncodedFrame(units, rng).size();
}

class AnnexBPool {
public:
    AnnexBPool(uint32_t units, bool cold) {
        std::mt19937 rng(units);
        // A cold pool holds 167772160 / 204800 = 819 frames. They share one generator, so their
        // bytes and, by a little, their lengths differ.
        const size_t count = cold ? kColdRotationBytes / kFrameBytes : 1;
        for (size_t k = 0; k < count; ++k) {
            m_frames.push_back(EncodedFrame(units, rng));
        }
        // Twice the first frame leaves room for each of the others, since emulation prevention
        // adds at most one byte for every two.
        m_out.resize(m_frames[0].size() * 2);
    }
    const std::vector<uint8_t>& Next() {
        // Steps before it returns, so a pool of several starts at index 1; a pool of one gives the
        // same frame each time, which keeps it in the cache.
        m_next = (m_next + 1) % m_frames.size();
        return m_frames[m_next];
    }
    uint8_t* Out() { return m_out.data(); }
    size_t Bytes() const { return m_frames[0].size(); }

private:
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<uint8_t> m_out;
    size_t m_next = 0;
};

AnnexBPool& PoolFor(uint32_t units, bool cold) {
    static std::vector<std::pair<std::pair<uint32_t, bool>, std::unique_ptr<AnnexBPool>>> pools;
    for (auto& entry : pools) {
        if (entry.first == std::make_pair(units, cold)) {
            return *entry.second;
        }
    }
    pools.emplace_back(std::make_pair(units, cold), std::make_unique<AnnexBPool>(units, cold));
    return *pools.back().second;
}

// The conversion as plainly written: a byte scan, and a buffer that grows
// to exactly what the next unit needs once the first count+32 are used.
void AppendUnitPlain(const uint8_t* nal, uint32_t length, ZAV_ENCODED_FRAME* frame) {
    // For EncodedFrame's data the payload comes to count + units - 1 bytes, as each 00 00 01 after
    // the first becomes a four-byte length. Ten units need 9 of the 32 spare bytes and never grow
    // the buffer; 200 need 199, so the last unit forces one reallocation that copies nearly the
    // whole frame.
    if (frame->dwDataUsed + length + 4 > frame->dwDataSize) {
        const uint32_t size = frame->dwDataUsed + length + 4;
        uint8_t* grown = new uint8_t[size];
        std::memcpy(grown, frame->lpData, frame->dwDataUsed);
        delete[] frame->lpData;
        frame->lpData = grown;
        frame->dwDataSize = size;
    }
    uint8_t* out = frame->lpData + frame->dwDataUsed;
    // Big-endian length without the four bytes of the prefix itself: a unit of 1025 bytes gives 00
    // 00 04 01.
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    std::memcpy(out + 4, nal, length);
    frame->dwDataUsed += 4 + length;
}

void ConvertPlain(const uint8_t* data, uint32_t count, ZAV_ENCODED_FRAME* frame) {
    // Besides leaving the frame as it came, this keeps the unsigned count - 4 below from wrapping
    // to a huge bound.
    if (count < 4) {
        return;
    }
    frame->lpData = new uint8_t[count + 32];
    frame->dwDataSize = count + 32;
    uint32_t start = 0;
    uint32_t i = 0;
    while (i <= count - 4) {
        uint32_t b;
        // The four-byte form is tested first, but b points at its second zero, so start is b + 3
        // for both forms and the extra zero stays with the unit before. In 00 00 00 01 65 AA 00 00
        // 01 41 BB the starts are 4 and 9, which gives two units of 2 bytes and 12 bytes of
        // output.
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
            b = i + 1;
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            b = i;
        } else {
            ++i;
            continue;
        }
        // Zero means no start code yet, as a real start is at least 3; bytes ahead of the first
        // one are dropped.
        if (start != 0) {
            AppendUnitPlain(data + start, b - start, frame);
        }
        start = b + 3;
        i = b + 3;
    }
    if (start != 0) {
        AppendUnitPlain(data + start, count - start, frame);
    }
}

// The proposed body of ConvertAnnexB: one scan, one exact allocation
// (count+32 unless the payload needs more), one copy pass.
void ConvertFast(const uint8_t* data, uint32_t count, ZAV_ENCODED_FRAME* frame) {
    if (count < 4) {
        return;
    }
    const CAnnexBScan scan(data, count);
    // Keeps the count+32 floor of ConvertPlain's first buffer and does the sum in 64 bits, so it
    // can't wrap.
    const uint64_t size = std::max<uint64_t>(uint64_t{count} + 32, scan.PayloadSize());
    frame->lpData = new uint8_t[size];
    frame->dwDataSize = static_cast<uint32_t>(size);
    frame->dwDataUsed = static_cast<uint32_t>(scan.Write(frame->lpData));
}

using ConvertFn = std::function<void(AnnexBPool&, const std::vector<uint8_t>&)>;

void Register(const std::string& caseName, const std::string& implementation, uint32_t units, bool cold,
              ConvertFn convert) {
    NoteBenchmark(caseName, implementation, FrameBytes(units));
    benchmark::RegisterBenchmark((caseName + "/" + implementation).c_str(),
                                 [=](benchmark::State& state) {
                                     // Looked up ahead of the timed loop, so building the frames
                                     // on first use isn't measured.
                                     AnnexBPool& pool = PoolFor(units, cold);
                                     for (auto _ : state) {
                                         convert(pool, pool.Next());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                             static_cast<int64_t>(pool.Bytes()));
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

// Any of the conversions, whatever they answer.
template <typename Convert>
void RunAndFree(Convert convert, const std::vector<uint8_t>& data) {
    // The frame starts out zeroed, as the converters write nothing for short input. Its allocation
    // and release count in the time.
    auto* frame = new ZAV_ENCODED_FRAME{};
    convert(data.data(), static_cast<uint32_t>(data.size()), frame);
    benchmark::DoNotOptimize(frame->lpData);
    FreeEncodedFrame(frame);
}

}  // namespace

void RegisterAnnexBBenchmarks() {
    for (bool cold : {true, false}) {
        for (uint32_t units : {10u, 200u}) {
            const std::string caseName =
                "annexb_200KB_" + std::to_string(units) + "units_" + (cold ? "memory" : "cache");
            Register(caseName, "memcpy", units, cold, [](AnnexBPool& pool, const std::vector<uint8_t>& data) {
                std::memcpy(pool.Out(), data.data(), data.size());
                benchmark::DoNotOptimize(pool.Out());
            });
            Register(caseName, "scan_only", units, cold, [](AnnexBPool&, const std::vector<uint8_t>& data) {
                const CAnnexBScan scan(data.data(), static_cast<uint32_t>(data.size()));
                benchmark::DoNotOptimize(scan.PayloadSize());
            });
            Register(caseName, "scan_and_write", units, cold,
                     [](AnnexBPool&, const std::vector<uint8_t>& data) { RunAndFree(ConvertFast, data); });
            Register(caseName, "plain_loop", units, cold,
                     [](AnnexBPool&, const std::vector<uint8_t>& data) { RunAndFree(ConvertPlain, data); });
#ifdef ZAV_BENCH_HAVE_PAYLOAD
            Register(caseName, "ConvertAnnexB", units, cold,
                     [](AnnexBPool&, const std::vector<uint8_t>& data) { RunAndFree(ConvertAnnexB, data); });
            Register(caseName, "PackageBitstream", units, cold, [](AnnexBPool&, const std::vector<uint8_t>& data) {
                static CZavEncoder encoder;
                mfxBitstream bitstream{};
                bitstream.Data = const_cast<mfxU8*>(data.data());
                bitstream.DataLength = static_cast<mfxU32>(data.size());
                bitstream.MaxLength = bitstream.DataLength;
                encoder.PackageBitstream(&bitstream);
                FreeEncodedFrame(encoder.PopFrame());
            });
#endif
        }
    }
}
