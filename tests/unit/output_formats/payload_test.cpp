// The length-prefixed NAL payload: hosts store these bytes, so every cut of
// the Annex B scan is checked byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "encoder/payload.h"
#include "encoder/zav_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the conversion from Annex B start codes to four-byte lengths on three levels:
// ConvertAnnexB on whole inputs, AppendNalUnit on single units, and CZavEncoder::PackageBitstream,
// which turns a bitstream into a queued frame. The conversion tests start from a zeroed frame and
// release the returned buffer with delete[]. The encoder tests pop queued frames and hand them to
// FreeEncodedFrame instead. Between the two stand the 90 kHz and microsecond conversions, whose
// results show up again as the times of a queued frame.
Bytes Converted(const Bytes& input) {
    ZAV_ENCODED_FRAME frame{};
    ConvertAnnexB(input.data(), static_cast<uint32_t>(input.size()), &frame);
    EXPECT_LE(frame.dwDataUsed, frame.dwDataSize);
    // A frame still in its zeroed state gives an empty vector here, which is how a case with an
    // empty payload passes; delete[] accepts the null pointer.
    Bytes out(frame.lpData, frame.lpData + frame.dwDataUsed);
    delete[] frame.lpData;
    return out;
}

struct AnnexBCase {
    const char* name;
    Bytes input;
    Bytes payload;  // empty: no unit, so no frame
};

// gtest prints a case by its name.
void PrintTo(const AnnexBCase& c, std::ostream* os) { *os << c.name; }

class AnnexB : public ::testing::TestWithParam<AnnexBCase> {};

TEST_P(AnnexB, BecomesLengthPrefixedUnits) { EXPECT_EQ(Converted(GetParam().input), GetParam().payload); }

// Only 0, 0, 1 separates units, so the extra zero of a four-byte start code stays at the end of
// the unit before it: in WorkedExample the first unit is 67 AA BB 00, length 4. At the end of the
// data the two forms differ: 0, 0, 0, 1 still opens an empty unit of length 0, while a bare 0, 0,
// 1 is kept as data. An empty unit is a payload of four zero bytes, unlike the empty payload of an
// input without units.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexB,
    ::testing::Values(
        AnnexBCase{"WorkedExample",
                   {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65, 0xDD, 0xEE},
                   {0, 0, 0, 4, 0x67, 0xAA, 0xBB, 0, 0, 0, 0, 2, 0x68, 0xCC, 0, 0, 0, 3, 0x65, 0xDD, 0xEE}},
        AnnexBCase{"BytesBeforeTheFirstStartCodeDropped", {0xFF, 0xFF, 0, 0, 1, 0x65, 0x11}, {0, 0, 0, 2, 0x65, 0x11}},
        AnnexBCase{"StartCodeEndingTheDataGivesAnEmptyUnit",
                   {0, 0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1},
                   {0, 0, 0, 3, 0x65, 0xAA, 0, 0, 0, 0, 0}},
        AnnexBCase{"StartCodeInTheLastThreeBytesStaysInTheUnit",
                   {0, 0, 0, 1, 0x65, 0xAA, 0xBB, 0, 0, 1},
                   {0, 0, 0, 6, 0x65, 0xAA, 0xBB, 0, 0, 1}},
        AnnexBCase{"NoStartCode", {0x11, 0x22, 0, 0, 2, 0x33, 0, 0}, {}},
        AnnexBCase{"ThreeBytesAreTooFew", {0, 0, 1}, {}},
        AnnexBCase{"FourByteStartCodeAlone", {0, 0, 0, 1}, {0, 0, 0, 0}},
        AnnexBCase{"OneByteUnit", {0, 0, 1, 0x65}, {0, 0, 0, 1, 0x65}},
        AnnexBCase{"LongZeroRunBeforeTheFirstStartCode", {0, 0, 0, 0, 0, 1, 0x65}, {0, 0, 0, 1, 0x65}},
        AnnexBCase{"AdjacentStartCodesGiveAnEmptyUnit",
                   {0, 0, 1, 0, 0, 1, 0x65},
                   {0, 0, 0, 0, 0, 0, 0, 1, 0x65}},
        AnnexBCase{"EmulationPreventionBytesKept",
                   {0, 0, 1, 0x65, 0, 0, 3, 1, 0x42},
                   {0, 0, 0, 6, 0x65, 0, 0, 3, 1, 0x42}}),
    [](const ::testing::TestParamInfo<AnnexBCase>& param) { return param.param.name; });

// 40 units behind three-byte start codes need more than the first buffer's
// 32 spare bytes, so the frame grows unit by unit.
TEST(AnnexBGrowth, FortyUnitsOutgrowTheFirstBufferIntact) {
    Bytes input;
    Bytes expected;
    for (uint32_t unit = 0; unit < 40; ++unit) {
        // Lengths run from 1 to 118, so the last length byte alone holds them and the other three
        // stay 0.
        const uint32_t length = 1 + unit * 3;
        input.insert(input.end(), {0, 0, 1});
        expected.insert(expected.end(), {0, 0, 0, static_cast<uint8_t>(length)});
        for (uint32_t j = 0; j < length; ++j) {
            // Values stay within 0x40 to 0xFE, so no unit can contain a start code by accident.
            const auto byte = static_cast<uint8_t>(0x40 + ((unit * 7 + j) % 0xBF));
            input.push_back(byte);
            expected.push_back(byte);
        }
    }
    // Each unit grows by one byte, from a three-byte start code to a four-byte length: 2500 input
    // bytes become 2540, more than 2500 + 32.
    ASSERT_GT(expected.size(), input.size() + 32);

    ZAV_ENCODED_FRAME frame{};
    ConvertAnnexB(input.data(), static_cast<uint32_t>(input.size()), &frame);
    EXPECT_EQ(Bytes(frame.lpData, frame.lpData + frame.dwDataUsed), expected);
    EXPECT_EQ(frame.dwDataSize, frame.dwDataUsed) << "growth allocates exactly what the units need";
    delete[] frame.lpData;
}

TEST(AppendNalUnit, WritesTheLengthMostSignificantFirst) {
    ZAV_ENCODED_FRAME frame{};
    // The length bytes 1, 2 and 3 all differ, so a swapped order would show. The frame starts
    // without a buffer, so the append has to allocate one.
    Bytes nal(0x010203, 0x5A);
    AppendNalUnit(nal.data(), static_cast<uint32_t>(nal.size()), &frame);
    ASSERT_EQ(frame.dwDataUsed, nal.size() + 4);
    EXPECT_EQ(Bytes(frame.lpData, frame.lpData + 4), (Bytes{0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(frame.lpData[frame.dwDataUsed - 1], 0x5A);
    delete[] frame.lpData;
}

// Sizes near 4 GiB must not wrap into a small allocation or a write past
// the buffer; the frame is dropped instead. The small buffers here make any
// such read or write visible to the sanitizer.
TEST(PayloadSizeLimits, AppendThatWouldWrapDropsTheFrame) {
    ZAV_ENCODED_FRAME frame{};
    frame.lpData = new uint8_t[16];
    frame.dwDataSize = UINT32_MAX;
    // The append needs 4 + 8 more bytes, and UINT32_MAX - 8 + 12 wraps to 3 in 32 bits, which
    // would look like plenty of room. Only 16 bytes really exist, and the test does not free them
    // itself.
    frame.dwDataUsed = UINT32_MAX - 8;
    const uint8_t nal[8] = {0x65, 1, 2, 3, 4, 5, 6, 7};
    AppendNalUnit(nal, sizeof(nal), &frame);
    EXPECT_EQ(frame.lpData, nullptr);
    EXPECT_EQ(frame.dwDataSize, 0u);
    EXPECT_EQ(frame.dwDataUsed, 0u);
}

TEST(PayloadSizeLimits, CountWhoseFirstBufferWouldWrapGivesNoFrame) {
    const uint8_t bytes[4] = {0, 0, 1, 0x65};
    ZAV_ENCODED_FRAME frame{};
    // Adding the 32 spare bytes to this count gives exactly 2^32, which is 0 in 32 bits.
    ConvertAnnexB(bytes, UINT32_MAX - 31, &frame);
    EXPECT_EQ(frame.lpData, nullptr);
    EXPECT_EQ(frame.dwDataUsed, 0u);
}

TEST(TimeStamps, ConvertMultiplyingFirstAndTruncating) {
    // 2999 * 1000000 / 90000 is 33322.2, cut to 33322; dividing first would give 0. The way back
    // gives 2998.98, cut to 2998, so a round trip can lose one tick.
    EXPECT_EQ(Units90kHzToMicroseconds(2999), 33322u);
    EXPECT_EQ(Units90kHzToMicroseconds(90000), 1000000u);
    EXPECT_EQ(MicrosecondsTo90kHz(1000000), 90000u);
    EXPECT_EQ(MicrosecondsTo90kHz(33322), 2998u);
    // A day in microseconds: dividing first would lose nothing here, but a
    // 32-bit product would wrap.
    EXPECT_EQ(MicrosecondsTo90kHz(86400000000ull), 7776000000ull);
}

TEST(TimeStamps, DecodeTimeTruncatesTowardZero) {
    EXPECT_EQ(Units90kHzToMicrosecondsSigned(3003), 33366);
    // The exact value is -33366.67; rounding down would give -33367.
    EXPECT_EQ(Units90kHzToMicrosecondsSigned(-3003), -33366);
    EXPECT_EQ(Units90kHzToMicrosecondsSigned(-1), -11);
    EXPECT_EQ(Units90kHzToMicrosecondsSigned(-90000), -1000000);
}

class PackageBitstream : public ::testing::Test {
protected:
    // Takes care of frames still queued when a failed assertion ends a test early.
    ~PackageBitstream() override { encoder.FreeAllFrames(); }

    // The result points into the caller's vector, which must outlive it and keep its size. The
    // offset must not exceed the vector's size, or DataLength wraps.
    mfxBitstream Stream(Bytes& bytes, mfxU32 offset) {
        mfxBitstream bitstream{};
        bitstream.Data = bytes.data();
        bitstream.DataOffset = offset;
        bitstream.DataLength = static_cast<mfxU32>(bytes.size()) - offset;
        bitstream.MaxLength = static_cast<mfxU32>(bytes.size());
        return bitstream;
    }

    CZavEncoder encoder;
};

TEST_F(PackageBitstream, QueuesTheFrameWithItsPayloadAndTimes) {
    Bytes bytes = {0xEE, 0xEE, 0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x65, 0xBB};
    // DataLength is 11, counted from the offset. Reading 11 bytes from the start of the buffer
    // instead would lose the final 65 BB.
    mfxBitstream bitstream = Stream(bytes, 2);
    bitstream.TimeStamp = 2999;
    bitstream.DecodeTimeStamp = -3003;
    bitstream.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR | MFX_FRAMETYPE_xP;

    ASSERT_EQ(encoder.PackageBitstream(&bitstream), MFX_ERR_NONE);
    EXPECT_EQ(bitstream.DataLength, 0u);
    ASSERT_EQ(encoder.GetCount(), 1u);
    ZAV_ENCODED_FRAME* frame = encoder.PopFrame();
    const Bytes payload = {0, 0, 0, 2, 0x67, 0xAA, 0, 0, 0, 2, 0x65, 0xBB};
    // In a queued frame dwDataSize is the payload's length and dwDataUsed starts at 0, unlike in a
    // frame fresh from ConvertAnnexB.
    EXPECT_EQ(Bytes(frame->lpData, frame->lpData + frame->dwDataSize), payload);
    EXPECT_EQ(frame->dwDataUsed, 0u);
    EXPECT_EQ(frame->dwFrameType, 0x02C1u);
    EXPECT_EQ(frame->qwTimestamp, 33322u);
    EXPECT_EQ(frame->qwDecodeTimestamp, -33366);
    FreeEncodedFrame(frame);
}

TEST_F(PackageBitstream, FramesKeepTheirOrder) {
    Bytes first = {0, 0, 1, 0x65, 1};
    Bytes second = {0, 0, 1, 0x41, 2};
    mfxBitstream a = Stream(first, 0);
    mfxBitstream b = Stream(second, 0);
    encoder.PackageBitstream(&a);
    encoder.PackageBitstream(&b);
    ASSERT_EQ(encoder.GetCount(), 2u);
    for (uint8_t expected : {1, 2}) {
        ZAV_ENCODED_FRAME* frame = encoder.PopFrame();
        // The last payload byte, 1 or 2, tells the two frames apart.
        EXPECT_EQ(frame->lpData[frame->dwDataSize - 1], expected);
        FreeEncodedFrame(frame);
    }
}

TEST_F(PackageBitstream, BitstreamsWithoutUnitsQueueNothing) {
    const Bytes inputs[] = {{}, {0, 0, 1}, {0x11, 0x22, 0x33, 0x44, 0x55}};
    for (Bytes bytes : inputs) {
        mfxBitstream bitstream = Stream(bytes, 0);
        // MaxLength now exceeds what the vectors hold, so DataLength alone tells how many bytes
        // are valid.
        bitstream.MaxLength = 64;
        EXPECT_EQ(encoder.PackageBitstream(&bitstream), MFX_ERR_NONE);
        EXPECT_EQ(bitstream.DataLength, 0u);
    }
    EXPECT_TRUE(encoder.IsEmpty());
}

}  // namespace
