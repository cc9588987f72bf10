// Any bytes through ConvertAnnexB and PackageBitstream: the payload must be
// consecutive big-endian length-prefixed units that exactly cover the
// frame, and equal, byte for byte, what a plain transcription of the scan
// produces. The sanitizers watch every read and write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoder/payload.h"
#include "encoder/zav_encoder.h"
#include "reference/annexb_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "payload check failed: %s\n", what);
        std::abort();
    }
}

// The units' lengths walk the payload from its first byte to exactly its end.
void CheckUnitsCover(const uint8_t* payload, uint32_t size) {
    uint64_t at = 0;
    while (at < size) {
        Check(size - at >= 4, "a length field is cut off");
        const uint32_t length = (uint32_t{payload[at]} << 24) | (uint32_t{payload[at + 1]} << 16) |
                                (uint32_t{payload[at + 2]} << 8) | payload[at + 3];
        at += 4 + uint64_t{length};
    }
    Check(at == size, "the last unit runs past the payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const Bytes expected = reference::AnnexBPayload(data, size);

    ZAV_ENCODED_FRAME frame{};
    ConvertAnnexB(data, static_cast<uint32_t>(size), &frame);
    Check(frame.dwDataUsed <= frame.dwDataSize, "more bytes used than allocated");
    Check(frame.dwDataUsed == expected.size(), "payload size differs from the reference");
    Check(expected.empty() || std::memcmp(frame.lpData, expected.data(), expected.size()) == 0,
          "payload bytes differ from the reference");
    CheckUnitsCover(frame.lpData, frame.dwDataUsed);
    delete[] frame.lpData;

    // The same bytes behind an offset, as the encoder's bitstream holds them.
    static CZavEncoder encoder;
    const uint32_t offset = size == 0 ? 0 : data[0] % 8;
    Bytes buffer(offset, 0xEE);
    buffer.insert(buffer.end(), data, data + size);
    mfxBitstream bitstream{};
    bitstream.Data = buffer.data();
    bitstream.DataOffset = offset;
    bitstream.DataLength = static_cast<mfxU32>(size);
    bitstream.MaxLength = static_cast<mfxU32>(buffer.size());
    Check(encoder.PackageBitstream(&bitstream) == MFX_ERR_NONE, "PackageBitstream failed");
    Check(bitstream.DataLength == 0, "bitstream not consumed");
    ZAV_ENCODED_FRAME* queued = encoder.IsEmpty() ? nullptr : encoder.PopFrame();
    Check(encoder.IsEmpty(), "more than one frame queued");
    if (expected.empty()) {
        Check(queued == nullptr, "a frame without units was queued");
        return 0;
    }
    Check(queued != nullptr, "no frame queued");
    Check(queued->dwDataUsed == 0, "queued frame still counts used bytes");
    Check(queued->dwDataSize == expected.size(), "queued payload size differs from the reference");
    Check(std::memcmp(queued->lpData, expected.data(), expected.size()) == 0, "queued payload differs");
    FreeEncodedFrame(queued);
    return 0;
}
