#include <cstring>

#include "encoder/frame_copy.h"
#include "encoder/zav_encoder.h"
#include "fake_clock/fake_clock.h"
#include "pipeline_fixture.h"

using fake_mfx::Fn;

namespace {

// Timestamps are in microseconds, so one second is 1000000 here and 90000 in the runtime's units.
constexpr uint64_t kSecond = 1000000;
// Fill value for the plane. It occurs in no expected row, so a byte that still holds it was not
// written.
constexpr uint8_t kUntouched = 0xEE;

// One conversion with its input and exact output. The name becomes the test's suffix, so it must
// be unique and hold only letters, digits and underscores.
struct CopyCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> source;    // bottom-up, rows padded to 4 bytes
    std::vector<uint8_t> expected;  // top-down rows of width*4 bytes
};
// googletest prints a parameter through this overload, so a failing case shows its name instead of
// a dump of its bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyFrame : public ::testing::TestWithParam<CopyCase> {};

// The surface's pitch is wider than a row, so writes past a row show up as
// changed padding; the source is sized exactly, so ASan sees over-reads.
TEST_P(CopyFrame, TurnsRowsTopDownAndWidensToFourBytes) {
    const CopyCase& c = GetParam();
    // Eight bytes of padding per row: width 3 gives 12 bytes of pixels and a pitch of 20. The cast
    // keeps 16 bits, so new cases must stay narrow enough for width * 4 + 8 to fit.
    const mfxU16 pitch = static_cast<mfxU16>(c.width * 4 + 8);
    // The extra row past the frame catches writes below the last one. It also keeps the plane from
    // being empty when the height is 0.
    std::vector<uint8_t> plane(static_cast<size_t>(pitch) * (c.height + 1), kUntouched);
    mfxFrameSurface1 surface{};
    surface.Data.B = plane.data();
    surface.Data.Pitch = pitch;
    ASSERT_EQ(MFX_ERR_NONE, CopyFrameToSurface(&surface, c.width, c.height, c.bitsPerPixel, c.source.data(), 0));
    const size_t row = static_cast<size_t>(c.width) * 4;
    for (int32_t i = 0; i < c.height; ++i) {
        std::vector<uint8_t> got(plane.begin() + i * pitch, plane.begin() + i * pitch + row);
        std::vector<uint8_t> want(c.expected.begin() + i * row, c.expected.begin() + (i + 1) * row);
        EXPECT_EQ(want, got) << "row " << i;
        // Starts right after the row's last pixel byte and ends at the next row, so a copy that
        // used the pitch as its length fails here.
        for (size_t k = row; k < pitch; ++k) EXPECT_EQ(kUntouched, plane[i * pitch + k]) << "row " << i;
    }
    // An assert rather than an expect: the first overwritten byte ends the test instead of
    // reporting each one.
    for (size_t k = static_cast<size_t>(c.height) * pitch; k < plane.size(); ++k) ASSERT_EQ(kUntouched, plane[k]);
}

// Source padding bytes are nonzero, such as 0x99 or 0xA1, so padding taken for a pixel or for the
// fourth byte shows in the result. The empty frame still gets a one-byte source, which makes its
// data pointer non-null, and it must leave the whole plane untouched.
INSTANTIATE_TEST_SUITE_P(
    SmallFrames, CopyFrame,
    ::testing::Values(
        CopyCase{"Rgb4TwoRowsFlip", 32, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                 {9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}},
        CopyCase{"Rgb3PixelGetsZeroFourthByte", 24, 1, 1, {0x10, 0x20, 0x30, 0x99}, {0x10, 0x20, 0x30, 0x00}},
        // Width 3: 9 bytes of pixels padded to 12 per row.
        CopyCase{"Rgb3PaddedRows",
                 24,
                 3,
                 2,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA1, 0xA2, 0xA3, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xB1, 0xB2, 0xB3},
                 {11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        // Width 4: exactly 12 bytes per row, no padding.
        CopyCase{"Rgb3UnpaddedRows",
                 24,
                 4,
                 2,
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                 {21, 22, 23, 0, 24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0,
                  1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0, 10, 11, 12, 0}},
        CopyCase{"EmptyFrame", 32, 0, 0, {0}, {}}),
    [](const ::testing::TestParamInfo<CopyCase>& p) { return std::string(p.param.name); });

TEST(CopyFrameStamp, TimeGoesTo90kHzAndOddDepthsAreRefused) {
    mfxFrameSurface1 surface{};
    const uint8_t pixel[4] = {};
    // The conversion is us * 9 / 100, rounded down: 33333 * 9 = 299997, which gives 2999. The 2^40
    // entry fails if any step is cut to 32 bits.
    struct {
        uint64_t us;
        mfxU64 units;
    } stamps[] = {{33333, 2999}, {1000000, 90000}, {0, 0}, {uint64_t{1} << 40, (uint64_t{1} << 40) * 9 / 100}};
    for (const auto& s : stamps) {
        // Width 0 and height -1 leave no rows to copy, so the surface can do without a plane and
        // only the stamp changes.
        ASSERT_EQ(MFX_ERR_NONE, CopyFrameToSurface(&surface, 0, -1, 24, pixel, s.us));
        EXPECT_EQ(s.units, surface.Data.TimeStamp) << s.us;
    }
    // A marker value: the refused 16-bit call must return before it stamps the surface, so 7 has
    // to survive.
    surface.Data.TimeStamp = 7;
    EXPECT_EQ(MFX_ERR_UNSUPPORTED, CopyFrameToSurface(&surface, 1, 1, 16, pixel, kSecond));
    EXPECT_EQ(7u, surface.Data.TimeStamp);
}

// Through the exports: the frame reaches VPP top-down and widened, through
// the real system-memory allocator's Lock and Unlock.
TEST_F(PipelineTest, VppReadsTheCopiedFrame) {
    ASSERT_EQ(S_OK, Start(3, 2));
    // Three 3-byte pixels make 9 bytes, padded with three zeros to 12, bottom row first. VPP
    // should therefore see the row that starts with 11 before the one that starts with 1.
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    ASSERT_EQ(S_OK, EncodePixels(ZAV_FOURCC_RGB3, 3, 2, 0, rows));
    const auto vpp = fake_mfx::CallsOf(Fn::VppRunFrameAsync);
    ASSERT_EQ(1u, vpp.size());
    EXPECT_EQ((std::vector<uint8_t>{11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}),
              vpp[0]->pixels);
}

TEST_F(PipelineTest, TimeStampsGoThroughNinetyKilohertz) {
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 33333));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1000000));
    const auto enc = fake_mfx::CallsOf(Fn::EncodeFrameAsync);
    ASSERT_EQ(2u, enc.size());
    EXPECT_EQ(2999u, enc[0]->surfaceTimeStamp);
    EXPECT_EQ(90000u, enc[1]->surfaceTimeStamp);
    // The round trip loses the fraction: 33333 becomes 2999 units, and 2999 * 100 / 9 comes back
    // as 33322. One second divides evenly and returns unchanged.
    EXPECT_EQ((std::vector<uint64_t>{33322, 1000000}), Timestamps(FetchAll()));
}

TEST_F(PipelineTest, OneCallAtDepthOneWaitsForVppThenEncode) {
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    // Starting the session makes runtime calls of its own, so the four calls of the encode are
    // found by their offset from this count.
    const size_t before = fake_mfx::Calls().size();
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    const auto& calls = fake_mfx::Calls();
    ASSERT_EQ(before + 4, calls.size());
    EXPECT_EQ(Fn::VppRunFrameAsync, calls[before].fn);
    EXPECT_EQ(Fn::SyncOperation, calls[before + 1].fn);
    // Matching sync points prove which task each wait is for; the order of the function names
    // alone would not. The surface check further down shows that ENCODE reads what VPP wrote.
    EXPECT_EQ(calls[before].syncp, calls[before + 1].syncp);
    EXPECT_EQ(kZavSyncWaitMs, calls[before + 1].wait);
    EXPECT_EQ(Fn::EncodeFrameAsync, calls[before + 2].fn);
    EXPECT_EQ(calls[before].surfaceOut, calls[before + 2].surfaceIn);
    EXPECT_EQ(Fn::SyncOperation, calls[before + 3].fn);
    EXPECT_EQ(calls[before + 2].syncp, calls[before + 3].syncp);
    const auto frames = FetchAll();
    ASSERT_EQ(1u, frames.size());
    EXPECT_TRUE(frames[0].keyFrame);
    // Annex B 00 00 00 01 became a 4-byte length.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 4, 0x65, 0xA0, 0x00, 0x80}), frames[0].payload);
}

TEST_F(PipelineTest, DepthZeroSkipsTheVppWaitButCollectsAtOnce) {
    Settings settings;
    settings.asyncDepth = 0;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    // The single wait is ENCODE's, as the frame can be fetched without a stop.
    EXPECT_EQ(1u, fake_mfx::CountOf(Fn::SyncOperation));
    EXPECT_EQ(1u, FetchAll().size());
}

TEST_F(PipelineTest, BusyAnswersAreRetried) {
    FakeRetryClock clock;
    auto& script = fake_mfx::GetScript();
    // Scripted answers are used up in order. VPP gets three busy answers, one warning without a
    // sync point and one with: five calls and four pauses. ENCODE gets two busy answers and the
    // same two kinds of warning: four calls and three pauses, so seven sleeps of 1 ms in all.
    script.Repeat(Fn::VppRunFrameAsync, MFX_WRN_DEVICE_BUSY, 3, false);
    // VPP as ENCODE: a warning without a sync point took nothing (going on
    // would hand ENCODE a surface VPP never wrote); one with a sync point
    // counts as accepted.
    script.Push(Fn::VppRunFrameAsync, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, false);
    script.Push(Fn::VppRunFrameAsync, MFX_WRN_VIDEO_PARAM_CHANGED, true);
    script.Repeat(Fn::EncodeFrameAsync, MFX_WRN_DEVICE_BUSY, 2, false);
    // A warning without a sync point is repeated after 1 ms as well (at
    // once it would spin a core); one with a sync point counts as accepted.
    script.Push(Fn::EncodeFrameAsync, MFX_WRN_IN_EXECUTION, false);
    script.Push(Fn::EncodeFrameAsync, MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, true);
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    EXPECT_EQ(5u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
    EXPECT_EQ(4u, fake_mfx::CountOf(Fn::EncodeFrameAsync));
    EXPECT_EQ(std::vector<uint32_t>(7, 1), clock.Sleeps());
    // A retry must submit the same input surface again, not take another from the pool.
    for (const auto* call : fake_mfx::CallsOf(Fn::VppRunFrameAsync))
        EXPECT_EQ(fake_mfx::CallsOf(Fn::VppRunFrameAsync)[0]->surfaceIn, call->surfaceIn);
    EXPECT_EQ((std::vector<uint64_t>{kSecond}), Timestamps(FetchAll()));
}

TEST_F(PipelineTest, NotEnoughBufferDoublesForThisAndLaterTasks) {
    auto& script = fake_mfx::GetScript();
    script.bufferSizeInKB = 1;
    script.Repeat(Fn::EncodeFrameAsync, MFX_ERR_NOT_ENOUGH_BUFFER, 2);
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
    std::vector<mfxU32> sizes;
    // The first frame takes three tries, at 1000, 2000 and 4000 bytes. The second is accepted at
    // its first try with 4000, which shows that the grown size is kept.
    for (const auto* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync)) sizes.push_back(call->bitstreamMaxLength);
    EXPECT_EQ((std::vector<mfxU32>{1000, 2000, 4000, 4000}), sizes);
    EXPECT_EQ(2u, FetchAll().size());
}

// An encoder that never finds the buffer big enough must not make the
// doubling spin or wrap; the call fails once the cap (256 MiB) is reached.
// 34000 kB times the multiplier 2 that 100000 kbit/s needs is 68,000,000
// bytes; doubled once it is past half the cap, so that is the last try.
TEST_F(PipelineTest, EndlessNotEnoughBufferStopsAtTheCap) {
    auto& script = fake_mfx::GetScript();
    script.bufferSizeInKB = 34000;
    // Far more refusals than the two tries can use, so it is the cap that ends the loop and not
    // the script running out.
    script.Repeat(Fn::EncodeFrameAsync, MFX_ERR_NOT_ENOUGH_BUFFER, 64);
    Settings settings;
    settings.targetBitrate = 100000;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, kSecond));
    EXPECT_EQ("MFX_ERR_NOT_ENOUGH_BUFFER", Stat(1));
    std::vector<mfxU32> sizes;
    for (const auto* call : fake_mfx::CallsOf(Fn::EncodeFrameAsync)) sizes.push_back(call->bitstreamMaxLength);
    EXPECT_EQ((std::vector<mfxU32>{68000000, 136000000}), sizes);
    // 62 of the 64 refusals are still queued and would fail the next frame too. With them gone,
    // the session must accept it.
    fake_mfx::GetScript().replies.clear();
    EXPECT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
}

// A frame larger than the started size would be written past the surface.
TEST_F(PipelineTest, FramesLargerThanTheStartedSizeAreRefused) {
    ASSERT_EQ(S_OK, Start(16, 16));
    // One column too many, one row too many, and a width of 2^20, whose low 16 bits are all zero,
    // so a size check made after narrowing to 16 bits would let it pass.
    for (auto size : {std::pair<int, int>{17, 16}, {16, 17}, {1 << 20, 1}}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size.first) * size.second * 4);
        EXPECT_EQ(E_FAIL, EncodePixels(ZAV_FOURCC_RGB4, size.first, size.second, 0, pixels));
        EXPECT_EQ("MFX_ERR_INCOMPATIBLE_VIDEO_PARAM", Stat(1));
    }
    // The refusal has to come before anything is submitted. Smaller frames, such as the 8x4 one
    // below, are accepted.
    EXPECT_EQ(0u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
    EXPECT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    EXPECT_EQ(S_OK, EncodeRgb4(8, 4, 1));
    // The started size counts, not the surface's, which is rounded up to 16.
    ASSERT_EQ(S_OK, Start(30, 14));
    // 31x14 and 30x15 would fit a surface rounded up to 32x16, and the last size fills it exactly,
    // yet all three exceed the started 30x14.
    for (auto size : {std::pair<int, int>{31, 14}, {30, 15}, {32, 16}}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size.first) * size.second * 4);
        EXPECT_EQ(E_FAIL, EncodePixels(ZAV_FOURCC_RGB4, size.first, size.second, 0, pixels));
        EXPECT_EQ("MFX_ERR_INCOMPATIBLE_VIDEO_PARAM", Stat(1));
    }
    EXPECT_EQ(S_OK, EncodeRgb4(30, 14, 2));
}

TEST_F(PipelineTest, EncodeBeforeStartFailsAfterTheWaits) {
    FakeRetryClock clock;
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 0));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    // With no session started, the search for a free input surface finds none and gives up after
    // 25 pauses of 1 ms, with the same status as a pool whose surfaces are all held.
    EXPECT_EQ(std::vector<uint32_t>(25, 1), clock.Sleeps());
    EXPECT_EQ(0u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
}

TEST_F(PipelineTest, VppInputPoolRunsDry) {
    FakeRetryClock clock;
    auto& script = fake_mfx::GetScript();
    script.vppKeepsInputLocked = true;
    ASSERT_EQ(S_OK, Start());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 0));
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1));
    EXPECT_EQ(E_FAIL, EncodeRgb4(16, 16, 2));
    EXPECT_EQ("MFX_ERR_MEMORY_ALLOC", Stat(1));
    EXPECT_EQ(std::vector<uint32_t>(25, 1), clock.Sleeps());
    EXPECT_EQ(2u, fake_mfx::CountOf(Fn::VppRunFrameAsync));
}

// One runtime answer injected into a single encode call, and what that call must return.
struct EncodeFailure {
    const char* name;
    // Also decides which wait a scripted SyncOperation status hits: at depth 1 the first wait is
    // VPP's, at depth 0 the only one is ENCODE's.
    int asyncDepth;
    Fn fn;
    mfxStatus status;
    HRESULT result;
    size_t framesOut;  // from the failing call
};
void PrintTo(const EncodeFailure& c, std::ostream* os) { *os << c.name; }

class EncodeFailures : public PipelineTest, public ::testing::WithParamInterface<EncodeFailure> {};

// Every failure leaves the session open for the next frame.
TEST_P(EncodeFailures, FailTheCallAndKeepTheSession) {
    const EncodeFailure& c = GetParam();
    Settings settings;
    settings.asyncDepth = c.asyncDepth;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    // Queued once, so only the first frame meets it and the second runs with the runtime's normal
    // answers.
    fake_mfx::GetScript().Push(c.fn, c.status);
    EXPECT_EQ(c.result, EncodeRgb4(16, 16, kSecond));
    EXPECT_EQ(c.framesOut, FetchAll().size());
    ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 2 * kSecond));
    // Only the second frame may arrive: the failed one must not turn up late with it.
    EXPECT_EQ((std::vector<uint64_t>{2 * kSecond}), Timestamps(FetchAll()));
}

// More-data from VPP counts as a failure here, unlike an encoder that holds a frame back, which
// the next test covers.
INSTANTIATE_TEST_SUITE_P(
    Steps, EncodeFailures,
    ::testing::Values(EncodeFailure{"Vpp", 0, Fn::VppRunFrameAsync, MFX_ERR_DEVICE_FAILED, E_FAIL, 0},
                      EncodeFailure{"VppMoreData", 0, Fn::VppRunFrameAsync, MFX_ERR_MORE_DATA, E_FAIL, 0},
                      EncodeFailure{"VppWait", 1, Fn::SyncOperation, MFX_ERR_ABORTED, E_FAIL, 0},
                      EncodeFailure{"Encode", 0, Fn::EncodeFrameAsync, MFX_ERR_DEVICE_FAILED, E_FAIL, 0},
                      EncodeFailure{"EncodeWait", 0, Fn::SyncOperation, MFX_ERR_ABORTED, E_FAIL, 0}),
    [](const ::testing::TestParamInfo<EncodeFailure>& p) { return std::string(p.param.name); });

TEST_F(PipelineTest, EncoderKeepingTheFrameIsNoFailure) {
    // The encoder holds one frame back. No second frame follows to push it out, so the drain in
    // the stop has to deliver it, with its own timestamp.
    fake_mfx::GetScript().encodeDelay = 1;
    Settings settings;
    settings.asyncDepth = 1;
    WriteSettings(settings);
    ASSERT_EQ(S_OK, Start());
    EXPECT_EQ(S_OK, EncodeRgb4(16, 16, kSecond));
    EXPECT_TRUE(FetchAll().empty());
    ASSERT_EQ(S_OK, StopEncoding(0));
    EXPECT_EQ((std::vector<uint64_t>{kSecond}), Timestamps(FetchAll()));
}

}  // namespace
