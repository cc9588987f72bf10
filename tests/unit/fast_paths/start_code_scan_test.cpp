// The fast start code search and the two-pass payload writer against a
// literal reference of the Annex B conversion's byte loop.
#include "encoder/start_code_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/annexb_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ReferenceFind(const Bytes& data, uint32_t from) {
    const uint32_t count = static_cast<uint32_t>(data.size());
    if (count < 4) {
        return kNoStartCode;
    }
    for (uint32_t i = from; i <= count - 4; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
            return i + 1;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return kNoStartCode;
}

Bytes ReferencePayload(const Bytes& data) { return reference::AnnexBPayload(data.data(), data.size()); }

Bytes Hex(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

std::string Dump(const Bytes& data) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t k = 0; k < data.size() && k < 96; ++k) {
        text += digits[data[k] >> 4];
        text += digits[data[k] & 15];
        text += ' ';
    }
    return text + "(" + std::to_string(data.size()) + " bytes)";
}

// Strings heavy in 00 and 01, so start codes of both lengths, zero runs and
// near misses come up at every offset.
Bytes RandomStartCodeSoup(std::mt19937& rng, size_t size) {
    Bytes data(size);
    for (uint8_t& byte : data) {
        const uint32_t r = rng() % 8;
        byte = r < 4 ? 0 : r < 6 ? 1 : static_cast<uint8_t>(rng());
    }
    return data;
}

// A realistic frame: units of random non-zero-heavy payload behind three- or
// four-byte start codes.
Bytes EncodedLikeFrame(std::mt19937& rng, uint32_t units, uint32_t unitBytes) {
    Bytes data;
    for (uint32_t u = 0; u < units; ++u) {
        if (rng() % 2 == 0) {
            data.push_back(0);
        }
        data.insert(data.end(), {0, 0, 1});
        for (uint32_t k = 0; k < unitBytes; ++k) {
            data.push_back(static_cast<uint8_t>(rng() | 2));
        }
    }
    return data;
}

std::vector<Bytes> AdversarialStrings() {
    std::vector<Bytes> cases;
    for (size_t size : {0, 1, 3, 4, 5, 31, 32, 35, 64, 67, 68, 130}) {
        cases.push_back(Bytes(size, 0));     // zero runs only
        cases.push_back(Bytes(size, 0xFF));  // nothing like a start code
        for (size_t at = 0; at < size; ++at) {
            for (const Bytes& code : {Hex({0, 0, 1}), Hex({0, 0, 0, 1}), Hex({0, 0, 0, 0, 1})}) {
                for (uint8_t fill : {uint8_t{0xAB}, uint8_t{0}}) {
                    Bytes data(size, fill);
                    for (size_t k = 0; k < code.size() && at + k < size; ++k) {
                        data[at + k] = code[k];
                    }
                    cases.push_back(data);
                }
            }
        }
    }
    return cases;
}

class StartCodeScanVariantTest : public ::testing::TestWithParam<StartCodeScanVariant> {
protected:
    void SetUp() override {
        if (!IsStartCodeScanVariantSupported(GetParam())) {
            GTEST_SKIP() << "this CPU lacks the " << StartCodeScanVariantName(GetParam()) << " variant";
        }
    }

    // Every start position, including those past the scan's last window.
    void ExpectSameFindsAsReference(const Bytes& data) {
        // An exact-size copy: the sanitizers see any read past the end.
        const Bytes exact(data);
        const uint32_t count = static_cast<uint32_t>(exact.size());
        for (uint32_t from = 0; from <= count + 1; ++from) {
            ASSERT_EQ(ReferenceFind(exact, from), FindStartCodePrefixWith(GetParam(), exact.data(), count, from))
                << "from " << from << " in " << Dump(exact);
        }
    }

    void ExpectSamePayloadAsReference(const Bytes& data) {
        const Bytes exact(data);
        const Bytes expected = ReferencePayload(exact);
        const CAnnexBScan scan(exact.data(), static_cast<uint32_t>(exact.size()), GetParam());
        ASSERT_EQ(expected.size(), scan.PayloadSize()) << Dump(exact);
        Bytes actual(expected.size());
        ASSERT_EQ(expected.size(), scan.Write(actual.data()));
        ASSERT_EQ(expected, actual) << Dump(exact);
    }
};

TEST_P(StartCodeScanVariantTest, FindsLikeTheByteLoopOnAdversarialStrings) {
    for (const Bytes& data : AdversarialStrings()) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameFindsAsReference(data));
    }
}

TEST_P(StartCodeScanVariantTest, FindsLikeTheByteLoopOnRandomStrings) {
    std::mt19937 rng(5);
    for (size_t size = 0; size < 300; ++size) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameFindsAsReference(RandomStartCodeSoup(rng, size)));
    }
    for (int round = 0; round < 50; ++round) {
        Bytes data(2000);
        for (uint8_t& byte : data) {
            byte = static_cast<uint8_t>(rng());
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSameFindsAsReference(data));
    }
}

TEST_P(StartCodeScanVariantTest, WritesThePayloadOfTheByteLoop) {
    for (const Bytes& data : AdversarialStrings()) {
        ASSERT_NO_FATAL_FAILURE(ExpectSamePayloadAsReference(data));
    }
    std::mt19937 rng(9);
    for (size_t size = 0; size < 300; ++size) {
        ASSERT_NO_FATAL_FAILURE(ExpectSamePayloadAsReference(RandomStartCodeSoup(rng, size)));
    }
    // Beyond the remembered prefixes the writer finds the rest again.
    for (uint32_t units : {1u, 10u, 511u, 512u, 513u, 1500u}) {
        ASSERT_NO_FATAL_FAILURE(ExpectSamePayloadAsReference(EncodedLikeFrame(rng, units, 37)));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSamePayloadAsReference(RandomStartCodeSoup(rng, 20000)));
}

INSTANTIATE_TEST_SUITE_P(Variants, StartCodeScanVariantTest,
                         ::testing::Values(StartCodeScanVariant::kPlain, StartCodeScanVariant::kSse2,
                                           StartCodeScanVariant::kAvx2),
                         [](const ::testing::TestParamInfo<StartCodeScanVariant>& param) {
                             return std::string(StartCodeScanVariantName(param.param));
                         });

// Known payloads, so that the reference itself cannot drift.
TEST(AnnexBScan, WritesKnownPayloads) {
    struct Case {
        Bytes input;
        Bytes payload;
        uint32_t units;
    };
    const Case cases[] = {
        // The leading zero of a four-byte start code stays with the unit before.
        {Hex({0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCC, 0, 0, 1, 0x65, 0xDD, 0xEE}),
         Hex({0, 0, 0, 4, 0x67, 0xAA, 0xBB, 0, 0, 0, 0, 2, 0x68, 0xCC, 0, 0, 0, 3, 0x65, 0xDD, 0xEE}), 3},
        // Bytes before the first start code are dropped.
        {Hex({0xFF, 0xFF, 0, 0, 1, 0x65, 0x11}), Hex({0, 0, 0, 2, 0x65, 0x11}), 1},
        // A start code ending the data leaves an empty last unit.
        {Hex({0, 0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1}), Hex({0, 0, 0, 3, 0x65, 0xAA, 0, 0, 0, 0, 0}), 2},
        // A three-byte start code in the last three bytes is not one.
        {Hex({0, 0, 0, 1, 0x65, 0xAA, 0xBB, 0, 0, 1}), Hex({0, 0, 0, 6, 0x65, 0xAA, 0xBB, 0, 0, 1}), 1},
        {Hex({0x12, 0x34, 0x56, 0x78, 0x9A}), Bytes{}, 0},
        {Hex({0, 0, 1}), Bytes{}, 0},
    };
    for (const Case& c : cases) {
        const CAnnexBScan scan(c.input.data(), static_cast<uint32_t>(c.input.size()));
        EXPECT_EQ(c.units, scan.UnitCount()) << Dump(c.input);
        ASSERT_EQ(c.payload.size(), scan.PayloadSize()) << Dump(c.input);
        Bytes actual(c.payload.size());
        EXPECT_EQ(c.payload.size(), scan.Write(actual.data()));
        EXPECT_EQ(c.payload, actual) << Dump(c.input);
        EXPECT_EQ(c.payload, ReferencePayload(c.input)) << Dump(c.input);
    }
}

}  // namespace
