// Frames of more NAL units than the scan remembers prefixes for: the payload
// must be exact on every build, also where no sanitizer watches the end of
// the scan's table. The scan object sits in a buffer whose bytes behind it
// are a guard, so a write past its table shows on any build; and whole
// frames go through packaging to GetFrame, against payloads built here from
// the units themselves.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <mfxstructures.h>

#include "encoder/start_code_scan.h"
#include "encoder/zav_encoder.h"
#include "plugin/module_state.h"
#include "zav/zav.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    Bytes annexB;
    Bytes payload;  // what the host must get
};

// units NAL units of lengths that vary with the index (an empty unit every
// so often), behind three- and four-byte start codes in turn. The leading
// zero of a four-byte start code stays with the unit before it.
Frame FrameOfUnits(uint32_t units) {
    Frame frame;
    std::vector<Bytes> bodies(units);
    std::vector<bool> longCode(units);
    for (uint32_t u = 0; u < units; ++u) {
        longCode[u] = u % 3 != 1;
        // The last unit is never empty: a three-byte start code in a
        // frame's last three bytes is no start code.
        const uint32_t length = u % 11 == 5 && u + 1 < units ? 0 : 1 + (u * 13) % 29;
        for (uint32_t k = 0; k < length; ++k) bodies[u].push_back(static_cast<uint8_t>(0x41 + (u + k) % 50));
    }
    for (uint32_t u = 0; u < units; ++u) {
        if (longCode[u]) frame.annexB.push_back(0x00);
        frame.annexB.insert(frame.annexB.end(), {0x00, 0x00, 0x01});
        frame.annexB.insert(frame.annexB.end(), bodies[u].begin(), bodies[u].end());
        Bytes unit = bodies[u];
        if (u + 1 < units && longCode[u + 1]) unit.push_back(0x00);
        const auto n = static_cast<uint32_t>(unit.size());
        frame.payload.insert(frame.payload.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                                   static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        frame.payload.insert(frame.payload.end(), unit.begin(), unit.end());
    }
    return frame;
}

// Around the table's size, and several times past it.
const uint32_t kUnitCounts[] = {1, 511, 512, 513, 514, 1024, 1025, 1600};

constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kGuardBytes = 64;

std::vector<StartCodeScanVariant> Variants() {
    std::vector<StartCodeScanVariant> found;
    for (StartCodeScanVariant v : {StartCodeScanVariant::kPlain, StartCodeScanVariant::kSse2, StartCodeScanVariant::kAvx2})
        if (IsStartCodeScanVariantSupported(v)) found.push_back(v);
    return found;
}

TEST(ManyUnits, ScanWritesExactPayloadsAndNothingPastItself) {
    for (StartCodeScanVariant variant : Variants()) {
        for (uint32_t units : kUnitCounts) {
            SCOPED_TRACE(testing::Message() << StartCodeScanVariantName(variant) << ", " << units << " units");
            const Frame frame = FrameOfUnits(units);
            alignas(CAnnexBScan) unsigned char storage[sizeof(CAnnexBScan) + kGuardBytes];
            std::memset(storage, kGuardByte, sizeof(storage));
            auto* scan = new (storage) CAnnexBScan(frame.annexB.data(), static_cast<uint32_t>(frame.annexB.size()),
                                                   variant);
            EXPECT_EQ(units, scan->UnitCount());
            ASSERT_EQ(frame.payload.size(), scan->PayloadSize());
            // The output has guards of its own on both sides.
            Bytes out(frame.payload.size() + 2 * kGuardBytes, kGuardByte);
            EXPECT_EQ(frame.payload.size(), scan->Write(out.data() + kGuardBytes));
            EXPECT_EQ(frame.payload, Bytes(out.begin() + kGuardBytes, out.end() - kGuardBytes));
            for (size_t k = 0; k < kGuardBytes; ++k) {
                ASSERT_EQ(kGuardByte, out[k]) << "written before the payload";
                ASSERT_EQ(kGuardByte, out[out.size() - 1 - k]) << "written after the payload";
                ASSERT_EQ(kGuardByte, storage[sizeof(CAnnexBScan) + k]) << "written past the scan object";
            }
            scan->~CAnnexBScan();
        }
    }
}

class ManyUnitsFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Init(""), S_OK); }
    void TearDown() override { Uninit(); }
};

// Frames of many units one after the other, as an encoder of many slices
// would give them, come out to the host exact and in order.
TEST_F(ManyUnitsFrames, EveryFrameReachesTheHostExact) {
    std::vector<Frame> frames;
    for (uint32_t units : kUnitCounts) frames.push_back(FrameOfUnits(units));
    for (size_t i = 0; i < frames.size(); ++i) {
        Bytes annexB = frames[i].annexB;
        mfxBitstream bitstream{};
        bitstream.Data = annexB.data();
        bitstream.DataLength = static_cast<mfxU32>(annexB.size());
        bitstream.MaxLength = bitstream.DataLength;
        bitstream.TimeStamp = 90 * (i + 1);
        bitstream.FrameType = MFX_FRAMETYPE_I;
        ASSERT_EQ(g_pEncoder->PackageBitstream(&bitstream), MFX_ERR_NONE);
        // The encoder's buffer is its own again once packaged.
        std::memset(annexB.data(), 0, annexB.size());
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << kUnitCounts[i] << " units");
        ENCODER_OUTPUT_FRAME out{};
        ASSERT_EQ(GetFrame(0, &out), S_OK);
        EXPECT_EQ(out.qwTimestamp, 1000u * (i + 1));
        ASSERT_EQ(out.dwDataSize, frames[i].payload.size());
        EXPECT_EQ(Bytes(out.lpData, out.lpData + out.dwDataSize), frames[i].payload);
        EXPECT_EQ(ReleaseFrame(0, &out), S_OK);
    }
}

}  // namespace
