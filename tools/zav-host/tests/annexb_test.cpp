#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "annexb.h"
#include "annexb_writer.h"
#include "decode_times.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zavhost::AvcConfig;

// avcC of one 4-byte SPS and one 2-byte PPS with 4-byte lengths.
const Bytes kAvcc = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 2, 0x68, 0xEE};

// One avcC record and what ParseAvcConfig must make of it. The sizes and counts are compared when
// ok is true, the error text when it is false, so a case fills the other side with zeros or an
// empty string. The name becomes part of the test's name, where GoogleTest takes letters, digits
// and underscores.
struct ConfigCase {
    const char* name;
    Bytes avcc;
    bool ok;
    int lengthSize;
    std::size_t spsCount, ppsCount;
    const char* error;  // part of the message when refused
};

class AvcConfigParse : public ::testing::TestWithParam<ConfigCase> {};

// In an avcC record the low two bits of the fifth byte are the length size minus one and the low
// five bits of the sixth are the SPS count: 0xFD gives 2 and 0xE2 gives two SPS, 0xFF and 0xE1
// give 4 and one. Bytes 2 to 4 must repeat the three bytes after the SPS's 0x67, and each of the
// three mismatch cases changes one of them. An SPS of a single byte has nothing to compare and is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Records, AvcConfigParse,
    ::testing::Values(
        ConfigCase{"one_of_each", kAvcc, true, 4, 1, 1, ""},
        // The High profile's trailing chroma fields are passed over.
        ConfigCase{"high_profile_tail", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68, 0xFD, 0xF8, 0xF8, 0},
                   true, 4, 1, 1, ""},
        ConfigCase{"two_sps_two_byte_lengths", {1, 0x42, 0, 0x1E, 0xFD, 0xE2, 0, 1, 0x67, 0, 1, 0x27, 1, 0, 1, 0x68},
                   true, 2, 2, 1, ""},
        ConfigCase{"empty", {}, false, 0, 0, 0, "too short"},
        ConfigCase{"not_version_1", {0, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68}, false, 0, 0, 0,
                   "not an avcC"},
        ConfigCase{"sps_past_end", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 9, 0x67, 1, 0}, false, 0, 0, 0, "SPS of bad length"},
        ConfigCase{"zero_length_sps", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 0, 1, 0, 1, 0x68}, false, 0, 0, 0,
                   "SPS of bad length"},
        ConfigCase{"ends_before_pps_count", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67}, false, 0, 0, 0, "PPS count"},
        ConfigCase{"pps_cut_short", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67, 1, 0}, false, 0, 0, 0, "inside its PPS"},
        ConfigCase{"no_pps", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67, 0}, false, 0, 0, 0, "lacks an SPS or a PPS"},
        ConfigCase{"profile_not_the_sps_one", {1, 0x42, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 1, 0x68},
                   false, 0, 0, 0, "differs from its SPS"},
        ConfigCase{"compatibility_not_the_sps_one",
                   {1, 0x64, 0x40, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 1, 0x68}, false, 0, 0, 0,
                   "differs from its SPS"},
        ConfigCase{"level_not_the_sps_one", {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1F, 1, 0, 1, 0x68},
                   false, 0, 0, 0, "differs from its SPS"},
        // A header of zeros, as a runtime that wrote no parameter sets leaves it.
        ConfigCase{"zeros", Bytes(200, 0), false, 0, 0, 0, "not an avcC"}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });

TEST_P(AvcConfigParse, ReadsOrRefuses) {
    const ConfigCase& c = GetParam();
    AvcConfig config;
    std::string error;
    ASSERT_EQ(c.ok, zavhost::ParseAvcConfig(c.avcc.data(), c.avcc.size(), &config, &error)) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(c.lengthSize, config.lengthSize);
    EXPECT_EQ(c.spsCount, config.sps.size());
    EXPECT_EQ(c.ppsCount, config.pps.size());
}

TEST(AnnexB, ParameterSetsComeFirstEachAfterAStartCode) {
    AvcConfig config;
    std::string error;
    ASSERT_TRUE(zavhost::ParseAvcConfig(kAvcc.data(), kAvcc.size(), &config, &error)) << error;
    Bytes out = {0xAA};  // appended to, not replaced
    zavhost::AppendParameterSets(config, &out);
    // Both sets lose their 2-byte avcC lengths and gain a 4-byte start code.
    EXPECT_EQ(out, (Bytes{0xAA, 0, 0, 0, 1, 0x67, 0x64, 0, 0x1F, 0, 0, 0, 1, 0x68, 0xEE}));
}

struct FrameCase {
    const char* name;
    Bytes frame;
    int lengthSize;
    bool ok;
    Bytes annexB;
};

class AnnexBFrame : public ::testing::TestWithParam<FrameCase> {};

INSTANTIATE_TEST_SUITE_P(
    Frames, AnnexBFrame,
    ::testing::Values(
        FrameCase{"one_nal", {0, 0, 0, 3, 0x65, 0x88, 0x84}, 4, true, {0, 0, 0, 1, 0x65, 0x88, 0x84}},
        FrameCase{"three_nals",
                  {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 0, 0, 0, 2, 0x41, 0x9A},
                  4, true, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 0, 0, 0, 1, 0x41, 0x9A}},
        // A NAL unit of 256 bytes or more uses the length's upper bytes.
        FrameCase{"two_byte_length", {0, 1, 0x65}, 2, true, {0, 0, 0, 1, 0x65}},
        FrameCase{"empty_frame", {}, 4, true, {}},
        FrameCase{"length_past_end", {0, 0, 0, 5, 0x65, 0x88}, 4, false, {}},
        FrameCase{"cut_inside_length", {0, 0, 0, 1, 0x65, 0, 0}, 4, false, {}},
        FrameCase{"zero_length", {0, 0, 0, 0, 0, 0, 0, 1, 0x65}, 4, false, {}},
        // Read as unsigned: a length with its top bit set is not negative.
        FrameCase{"huge_length", {0xFF, 0xFF, 0xFF, 0xFF, 0x65}, 4, false, {}}),
    [](const ::testing::TestParamInfo<FrameCase>& param) { return std::string(param.param.name); });

TEST_P(AnnexBFrame, StartCodesReplaceLengths) {
    const FrameCase& c = GetParam();
    Bytes out = {0xAA};
    std::string error;
    ASSERT_EQ(c.ok, zavhost::AppendAnnexBFrame(c.frame.data(), c.frame.size(), c.lengthSize, &out, &error)) << error;
    // For a refused frame annexB is empty, so the marker byte alone must remain, even in
    // cut_inside_length, where the first unit is whole and only the second breaks off.
    Bytes expected = {0xAA};
    expected.insert(expected.end(), c.annexB.begin(), c.annexB.end());
    // A refused frame leaves what was there before untouched.
    EXPECT_EQ(expected, out);
    if (!c.ok) {
        EXPECT_NE(error.find("NAL unit"), std::string::npos) << error;
    }
}

// The packaging's empty last unit goes; nothing else changes.
struct EmptyUnitCase {
    const char* name;
    Bytes frame;
    int lengthSize;
    bool dropped;
    Bytes after;
};

class EmptyLastUnit : public ::testing::TestWithParam<EmptyUnitCase> {};

// Telling an empty last unit from payload zeros takes the lengths, not just a look at the last
// bytes. zeros_inside_a_unit ends in four zero bytes, but its length of 5 covers them, so nothing
// is cut. In after_a_unit the length of 3 ends before the last four zeros, which are then a length
// of zero and go.
INSTANTIATE_TEST_SUITE_P(
    Frames, EmptyLastUnit,
    ::testing::Values(
        // 00 00 00 01 65 AA 00 00 00 01 packaged: the unit, then an empty one.
        EmptyUnitCase{"after_a_unit", {0, 0, 0, 3, 0x65, 0xAA, 0, 0, 0, 0, 0}, 4, true, {0, 0, 0, 3, 0x65, 0xAA, 0}},
        EmptyUnitCase{"alone", {0, 0, 0, 0}, 4, true, {}},
        EmptyUnitCase{"two_byte_lengths", {0, 1, 0x65, 0, 0}, 2, true, {0, 1, 0x65}},
        EmptyUnitCase{"none", {0, 0, 0, 1, 0x65}, 4, false, {0, 0, 0, 1, 0x65}},
        EmptyUnitCase{"empty_frame", {}, 4, false, {}},
        // An empty unit in the middle is no packaging's: the writer refuses it.
        EmptyUnitCase{"in_the_middle", {0, 0, 0, 0, 0, 0, 0, 1, 0x65}, 4, false, {0, 0, 0, 0, 0, 0, 0, 1, 0x65}},
        // Zero bytes that are the last unit's payload are not a length.
        EmptyUnitCase{"zeros_inside_a_unit", {0, 0, 0, 5, 0x65, 0, 0, 0, 0}, 4, false, {0, 0, 0, 5, 0x65, 0, 0, 0, 0}},
        EmptyUnitCase{"length_past_end", {0, 0, 0, 9, 0x65, 0, 0, 0, 0}, 4, false, {0, 0, 0, 9, 0x65, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<EmptyUnitCase>& param) { return std::string(param.param.name); });

TEST_P(EmptyLastUnit, IsDroppedAndTheRestKept) {
    const EmptyUnitCase& c = GetParam();
    Bytes frame = c.frame;
    EXPECT_EQ(c.dropped, zavhost::DropEmptyLastUnit(&frame, c.lengthSize));
    EXPECT_EQ(c.after, frame);
    // What is left is a frame the writer takes (or refuses as before).
    Bytes out;
    std::string error;
    // The two names left out hold frames that DropEmptyLastUnit keeps as they are and the writer
    // refuses. The test goes by the name, so renaming either case or adding another refused one
    // means changing this line.
    EXPECT_EQ(std::string(c.name) != "in_the_middle" && std::string(c.name) != "length_past_end",
              zavhost::AppendAnnexBFrame(frame.data(), frame.size(), c.lengthSize, &out, &error))
        << error;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty result, which the
// comparison with the expected bytes then reports.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AnnexBWriter, WritesHeaderThenFramesInOrder) {
    const std::string path = ::testing::TempDir() + "annexb_writer_test.h264";
    std::string error;
    {
        zavhost::AnnexBWriter writer;
        ASSERT_TRUE(writer.Open(path, 16, 16, zavhost::StreamTiming{}, kAvcc.data(), static_cast<std::uint32_t>(kAvcc.size()), &error))
            << error;
        zavhost::TimedPacket key;
        key.data = {0, 0, 0, 2, 0x65, 0x11};
        zavhost::TimedPacket next;
        next.data = {0, 0, 0, 1, 0x41};
        ASSERT_TRUE(writer.Write(key, &error)) << error;
        ASSERT_TRUE(writer.Write(next, &error)) << error;
        // A broken frame is refused and written to nowhere.
        zavhost::TimedPacket broken;
        broken.data = {0, 0, 0, 9, 0x41};
        EXPECT_FALSE(writer.Write(broken, &error));
        ASSERT_TRUE(writer.Close(&error)) << error;
    }
    EXPECT_EQ(ReadFile(path), (Bytes{0, 0, 0, 1, 0x67, 0x64, 0, 0x1F, 0, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 0x11,
                                     0, 0, 0, 1, 0x41}));
    std::remove(path.c_str());
}

// --frames 0 reports 0 bytes: the file holds none either, not a header
// that nothing decodes.
TEST(AnnexBWriter, NoFramesLeaveAnEmptyFile) {
    const std::string path = ::testing::TempDir() + "annexb_writer_no_frames.h264";
    std::string error;
    {
        zavhost::AnnexBWriter writer;
        ASSERT_TRUE(writer.Open(path, 16, 16, zavhost::StreamTiming{}, kAvcc.data(), static_cast<std::uint32_t>(kAvcc.size()), &error))
            << error;
        ASSERT_TRUE(writer.Close(&error)) << error;
    }
    EXPECT_TRUE(std::ifstream(path).good());
    EXPECT_EQ(ReadFile(path), Bytes{});
    std::remove(path.c_str());
}

TEST(AnnexBWriter, RefusesABadHeaderAndAnUnwritablePath) {
    std::string error;
    zavhost::AnnexBWriter writer;
    const Bytes zeros(32, 0);
    const std::string path = ::testing::TempDir() + "annexb_writer_refused.h264";
    EXPECT_FALSE(writer.Open(path, 16, 16, zavhost::StreamTiming{}, zeros.data(), 32, &error));
    EXPECT_NE(error.find("avcC"), std::string::npos) << error;
    // Nothing is made for a header that cannot be written as a stream.
    EXPECT_FALSE(std::ifstream(path).good());
    zavhost::AnnexBWriter other;
    const std::string missing = ::testing::TempDir() + "no-such-folder/out.h264";
    EXPECT_FALSE(other.Open(missing, 16, 16, zavhost::StreamTiming{}, kAvcc.data(), static_cast<std::uint32_t>(kAvcc.size()), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
