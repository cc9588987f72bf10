// The stream header (avcC record) from the encoder's SPS and PPS, and the
// reported lengths it refuses without writing a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstring>
#include <vector>

#include "encoder/stream_header.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Feeds BuildStreamHeader with SPS and PPS buffers as a query returns them and compares the record
// byte for byte. ParameterSets owns the buffers and the query that points into them; the refusal
// tests then overwrite only the reported sizes. Output buffers are prefilled with a marker where
// untouched bytes matter, so a stray write shows up.
constexpr mfxU16 kBufferSize = 100;
constexpr uint32_t kCapacity = 256;

// Two query buffers behind 4-byte start codes, as the encoder reports them.
struct ParameterSets {
    // Each NAL may have at most 96 bytes, since its start code takes 4 of the 100. The reported
    // sizes include the start code, and the 0xCD filler behind them must not reach the record. The
    // query holds pointers into this object's vectors, so a copy would still point at the
    // original's.
    ParameterSets(const Bytes& spsNal, const Bytes& ppsNal) : sps(kBufferSize, 0xCD), pps(kBufferSize, 0xCD) {
        const uint8_t startCode[] = {0, 0, 0, 1};
        std::memcpy(sps.data(), startCode, 4);
        std::memcpy(pps.data(), startCode, 4);
        std::memcpy(sps.data() + 4, spsNal.data(), spsNal.size());
        std::memcpy(pps.data() + 4, ppsNal.data(), ppsNal.size());
        query.SPSBuffer = sps.data();
        query.PPSBuffer = pps.data();
        query.SPSBufSize = static_cast<mfxU16>(spsNal.size() + 4);
        query.PPSBufSize = static_cast<mfxU16>(ppsNal.size() + 4);
    }
    Bytes sps;
    Bytes pps;
    mfxExtCodingOptionSPSPPS query{};
};

// The bytes after the first four count upwards, so a shifted or shortened copy shows. A length
// below 4 still gives 4 bytes.
Bytes SpsNal(size_t length) {
    Bytes nal = {0x67, 0x4D, 0x40, 0x28};
    for (size_t i = nal.size(); i < length; ++i) nal.push_back(static_cast<uint8_t>(0x10 + i));
    return nal;
}

TEST(StreamHeader, RecordOfTheExampleQuery) {
    const Bytes sps = SpsNal(25);
    ParameterSets sets(sps, {0x68, 0xEE, 0x3C, 0x80});
    uint8_t header[kCapacity] = {};
    uint32_t size = 0;
    ASSERT_EQ(BuildStreamHeader(sets.query, kBufferSize, header, kCapacity, &size), MFX_ERR_NONE);

    Bytes expected;
    // The record repeats SPS bytes 1 to 3 (4D 40 28) behind its version byte. The low two bits of
    // 0xFF announce four-byte unit lengths, as the frame payloads use, and 0xE1 announces one SPS.
    // Start codes are left out: 8 + 25 + 7 = 40 bytes.
    for (const Bytes& part : {Bytes{0x01, 0x4D, 0x40, 0x28, 0xFF, 0xE1, 0x00, 0x19}, sps,
                              Bytes{0x01, 0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    ASSERT_EQ(size, 40u);
    EXPECT_EQ(Bytes(header, header + size), expected);
}

TEST(StreamHeader, LargestQueryGivesTwoHundredThreeBytes) {
    const Bytes pps(96, 0x68);
    ParameterSets sets(SpsNal(96), pps);
    uint8_t header[kCapacity];
    std::memset(header, 0x77, sizeof(header));
    uint32_t size = 0;
    ASSERT_EQ(BuildStreamHeader(sets.query, kBufferSize, header, kCapacity, &size), MFX_ERR_NONE);
    // The record adds 11 bytes to the two NALs: 11 + 96 + 96 = 203.
    ASSERT_EQ(size, 203u);
    EXPECT_EQ(Bytes(header + 6, header + 8), (Bytes{0x00, 0x60}));
    EXPECT_EQ(Bytes(header + 8, header + 104), Bytes(sets.sps.begin() + 4, sets.sps.end()));
    EXPECT_EQ(Bytes(header + 104, header + 107), (Bytes{0x01, 0x00, 0x60}));
    EXPECT_EQ(Bytes(header + 107, header + 203), pps);
    EXPECT_EQ(header[203], 0x77) << "bytes behind the record stay as they were";
}

struct RefusedCase {
    const char* name;
    mfxU16 spsBufSize;
    mfxU16 ppsBufSize;
    uint32_t capacity;
};

// gtest prints a case by its name.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedQuery : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedQuery, WritesNothing) {
    ParameterSets sets(SpsNal(25), {0x68, 0xEE, 0x3C, 0x80});
    sets.query.SPSBufSize = GetParam().spsBufSize;
    sets.query.PPSBufSize = GetParam().ppsBufSize;
    uint8_t header[kCapacity];
    std::memset(header, 0x5A, sizeof(header));
    // An arbitrary value that must survive, showing that a refusal leaves the size alone too.
    uint32_t size = 777;
    EXPECT_EQ(BuildStreamHeader(sets.query, kBufferSize, header, GetParam().capacity, &size),
              MFX_ERR_UNDEFINED_BEHAVIOR);
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(Bytes(header, header + kCapacity), Bytes(kCapacity, 0x5A));
}

// Sizes include the 4-byte start code, so 29 and 8 are the valid pair. A size of 3 would go below
// zero once the start code is taken off, and 101 is one past the buffer. The last case needs 11 +
// 25 + 4 = 40 bytes and is told 39, while the real array keeps its 256.
INSTANTIATE_TEST_SUITE_P(Lengths, RefusedQuery,
                         ::testing::Values(RefusedCase{"SpsEmpty", 0, 8, kCapacity},
                                           RefusedCase{"SpsShorterThanItsStartCode", 3, 8, kCapacity},
                                           RefusedCase{"PpsShorterThanItsStartCode", 29, 3, kCapacity},
                                           RefusedCase{"SpsPastTheBuffer", 101, 8, kCapacity},
                                           RefusedCase{"PpsPastTheBuffer", 29, 0xFFFF, kCapacity},
                                           RefusedCase{"RecordPastTheCapacity", 29, 8, 39}),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

}  // namespace
