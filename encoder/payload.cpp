// Frame payload packaging: Annex B start codes become 4-byte big-endian
// lengths. Hosts store these payloads, so every byte of the cut is fixed,
// including the quirks (the leading 00 of a four-byte start code stays on
// the unit before it; a start code in the last three bytes is not seen).
#include "encoder/payload.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "encoder/start_code_scan.h"
#include "encoder/zav_encoder.h"

namespace {

constexpr uint32_t kFirstBufferSlack = 32;

// Releases whatever was built so the caller sees an empty frame and drops it.
void DropPayload(ZAV_ENCODED_FRAME* frame) {
    delete[] frame->lpData;
    frame->lpData = nullptr;
    frame->dwDataSize = 0;
    frame->dwDataUsed = 0;
}

}  // namespace

bool AppendNalUnit(const uint8_t* nal, uint32_t length, ZAV_ENCODED_FRAME* frame) {
    const uint64_t needed = static_cast<uint64_t>(frame->dwDataUsed) + length + 4;
    if (needed > UINT32_MAX) {
        DropPayload(frame);  // a payload past 4 GiB cannot be described by the frame
        return true;
    }
    if (needed > frame->dwDataSize) {
        // Exactly what this unit needs: growth is rare and keeps no spare room.
        auto* grown = new (std::nothrow) uint8_t[needed];
        if (grown == nullptr) {
            DropPayload(frame);
            return false;
        }
        if (frame->dwDataUsed != 0) {
            std::memcpy(grown, frame->lpData, frame->dwDataUsed);
        }
        delete[] frame->lpData;
        frame->lpData = grown;
        frame->dwDataSize = static_cast<uint32_t>(needed);
    }
    uint8_t* out = frame->lpData + frame->dwDataUsed;
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    if (length != 0) {
        std::memcpy(out + 4, nal, length);
    }
    frame->dwDataUsed += length + 4;
    return true;
}

bool ConvertAnnexB(const uint8_t* bytes, uint32_t count, ZAV_ENCODED_FRAME* frame) {
    if (count < 4 || bytes == nullptr) {
        return true;
    }
    if (count > UINT32_MAX - kFirstBufferSlack) {
        return true;  // the first buffer's size would wrap: no frame
    }
    // One scan finds every unit first, so the payload is allocated once at
    // its exact size however many units the frame holds; the bytes written
    // are those of cutting and appending unit by unit.
    const CAnnexBScan scan(bytes, count);
    const uint64_t size = std::max<uint64_t>(uint64_t{count} + kFirstBufferSlack, scan.PayloadSize());
    if (size > UINT32_MAX) {
        return true;  // a payload past 4 GiB cannot be described by the frame
    }
    frame->lpData = new (std::nothrow) uint8_t[size];
    if (frame->lpData == nullptr) {
        return false;
    }
    frame->dwDataSize = static_cast<uint32_t>(size);
    frame->dwDataUsed = static_cast<uint32_t>(scan.Write(frame->lpData));
    return true;
}

uint64_t MicrosecondsTo90kHz(uint64_t microseconds) { return microseconds * 90000u / 1000000u; }

uint64_t Units90kHzToMicroseconds(uint64_t units) { return units * 1000000u / 90000u; }

int64_t Units90kHzToMicrosecondsSigned(int64_t units) {
    // The product wraps as a 64-bit two's complement product would, instead
    // of overflowing a signed type; the division then truncates toward zero.
    const auto product = static_cast<int64_t>(static_cast<uint64_t>(units) * 1000000u);
    return product / 90000;
}

// A frame that memory could not hold is lost, and the caller hears so.
mfxStatus CZavEncoder::PackageBitstream(mfxBitstream* bitstream) {
    if (bitstream == nullptr) {
        return MFX_ERR_NONE;
    }
    mfxStatus sts = MFX_ERR_NONE;
    if (bitstream->DataLength != 0 && bitstream->Data != nullptr) {
        auto* frame = new (std::nothrow) ZAV_ENCODED_FRAME();
        if (frame == nullptr) {
            sts = MFX_ERR_MEMORY_ALLOC;
        } else {
            frame->dwFrameType = bitstream->FrameType;
            frame->qwTimestamp = Units90kHzToMicroseconds(bitstream->TimeStamp);
            frame->qwDecodeTimestamp = Units90kHzToMicrosecondsSigned(bitstream->DecodeTimeStamp);
            if (!ConvertAnnexB(bitstream->Data + bitstream->DataOffset, bitstream->DataLength, frame)) {
                sts = MFX_ERR_MEMORY_ALLOC;
            } else if (frame->dwDataUsed != 0) {
                frame->dwDataSize = frame->dwDataUsed;
                frame->dwDataUsed = 0;
                if (AddTail(frame)) {
                    frame = nullptr;
                } else {
                    sts = MFX_ERR_MEMORY_ALLOC;
                }
            }
            FreeEncodedFrame(frame);
        }
    }
    bitstream->DataLength = 0;
    return sts;
}
