// The argument checks of every export, in the order the boundary promises:
// encoder present, record pointers, index, then the export's own checks.
// None of these calls reaches the encoder, and none touches the last status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "plugin/module_state.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

// A table of calls is run against a module brought into one of three stages: before Init, with an
// encoder, or after Uninit. Many rows carry two faults at once, and the expected code tells which
// check comes first. Each row rebuilds its stage, so the rows don't depend on each other. Further
// tests cover the exports that answer without an encoder and the bytes a capability query leaves
// alone.
enum class Stage { kBeforeInit, kInitialised, kAfterUninit };

struct ExportCase {
    const char* name;
    Stage stage;
    // Runs only after the stage is entered. Lambdas that capture by reference need the test's
    // local records to outlive the loop.
    std::function<HRESULT()> call;
    HRESULT expected;
};

// Put into the last status before each call, so a call that stores a different status is noticed.
constexpr int32_t kSentinelStatus = 12345;

class ExportChecks : public ::testing::Test {
protected:
    void TearDown() override { Uninit(); }

    // Starts from no encoder whatever the previous row left behind, then builds up: kBeforeInit
    // stops there, kInitialised adds Init, and kAfterUninit adds Init and Uninit. The answer of
    // the first Uninit is ignored, since it is S_FALSE when there was nothing to remove.
    void EnterStage(Stage stage) {
        Uninit();
        if (stage != Stage::kBeforeInit) {
            ASSERT_EQ(Init(folder_.File("zav.cfg").c_str()), S_OK);
        }
        if (stage == Stage::kAfterUninit) {
            ASSERT_EQ(Uninit(), S_OK);
        }
    }

    TempFolder folder_;
};

TEST_F(ExportChecks, EachCheckDecidesInOrderAndChangesNothing) {
    // Room for a 16 by 4 picture at 4 bytes a pixel, 256 bytes, matching the frame described
    // below.
    static uint8_t pixels[16 * 4 * 4];
    static char text[260];
    ENCODER_CAPS caps{};
    ENCODER_STAT stat{};
    stat.dwType = 1;
    stat.lpBuffer = text;
    stat.dwBufferSize = sizeof(text);
    // The faulty records are copies of a good one with a field or two changed, so the expected
    // code can be traced to that change.
    ENCODER_STAT statNoBuffer = stat;
    statNoBuffer.lpBuffer = nullptr;
    ENCODER_STAT statBadType = stat;
    statBadType.dwType = 2;
    ENCODER_START_PARAMS params{};
    params.dwSrcWidth = params.dwDstWidth = 16;
    params.dwSrcHeight = params.dwDstHeight = 4;
    params.dwFrameRate = 30;
    ENCODER_INPUT_FRAME frame{};
    frame.dwFourCC = ZAV_FOURCC_RGB4;
    frame.dwWidth = 16;
    frame.dwHeight = 4;
    frame.lpData = pixels;
    ENCODER_INPUT_FRAME noData = frame;
    noData.lpData = nullptr;
    // A single pixel is the smallest picture that still has data, so a null pointer must be
    // refused here as well.
    ENCODER_INPUT_FRAME onePixelNoData = noData;
    onePixelNoData.dwWidth = onePixelNoData.dwHeight = 1;
    ENCODER_INPUT_FRAME oneColumnRgb3NoData = noData;
    oneColumnRgb3NoData.dwFourCC = ZAV_FOURCC_RGB3;
    oneColumnRgb3NoData.dwWidth = 1;
    ENCODER_INPUT_FRAME otherFourCC = frame;
    otherFourCC.dwFourCC = ZAV_FOURCC('N', 'V', '1', '2');
    // Two faults in one record: the FourCC is checked before the data pointer, so the answer is
    // E_INVALIDARG and not E_POINTER.
    ENCODER_INPUT_FRAME otherFourCCNoData = otherFourCC;
    otherFourCCNoData.lpData = nullptr;
    ENCODER_OUTPUT_FRAME out{};
    ENCODER_OUTPUT_FRAME held{};
    // Any non-null handle will do, because the rows using this record are decided by the missing
    // encoder or by the index. It gets the call past the check for an empty handle.
    held.hFrame = &held;

    // Index 1 is out of range, as there is one encoder. Paired with a null record it shows the
    // order: E_UNEXPECTED without an encoder, E_POINTER with one, and E_INVALIDARG only once the
    // record is good.
    const std::vector<ExportCase> cases = {
        // Without an encoder only Init, Uninit, GetEncodersNum, GetEncoderCaps
        // and Configure do anything.
        {"Uninit", Stage::kBeforeInit, [] { return Uninit(); }, S_FALSE},
        {"GetEncoderCaps", Stage::kBeforeInit, [&] { return GetEncoderCaps(0, &caps); }, S_OK},
        {"GetEncoderCaps null, index 1", Stage::kBeforeInit, [] { return GetEncoderCaps(1, nullptr); }, E_POINTER},
        {"GetEncoderCaps index 1", Stage::kBeforeInit, [&] { return GetEncoderCaps(1, &caps); }, E_INVALIDARG},
        {"Configure index 1", Stage::kBeforeInit, [] { return Configure(1); }, E_INVALIDARG},
        {"GetEncoderStat null", Stage::kBeforeInit, [] { return GetEncoderStat(1, nullptr); }, E_UNEXPECTED},
        {"StartEncoding null", Stage::kBeforeInit, [] { return StartEncoding(1, nullptr); }, E_UNEXPECTED},
        {"Encode null", Stage::kBeforeInit, [] { return Encode(1, nullptr); }, E_UNEXPECTED},
        {"StopEncoding", Stage::kBeforeInit, [] { return StopEncoding(0); }, E_UNEXPECTED},
        {"GetFrame null", Stage::kBeforeInit, [] { return GetFrame(1, nullptr); }, E_UNEXPECTED},
        {"ReleaseFrame null", Stage::kBeforeInit, [] { return ReleaseFrame(1, nullptr); }, E_UNEXPECTED},
        {"ReleaseFrame held", Stage::kBeforeInit, [&] { return ReleaseFrame(0, &held); }, E_UNEXPECTED},
        {"StartEncoding", Stage::kAfterUninit, [&] { return StartEncoding(0, &params); }, E_UNEXPECTED},
        {"Encode", Stage::kAfterUninit, [&] { return Encode(0, &frame); }, E_UNEXPECTED},
        {"GetEncoderStat", Stage::kAfterUninit, [&] { return GetEncoderStat(0, &stat); }, E_UNEXPECTED},
        {"GetFrame", Stage::kAfterUninit, [&] { return GetFrame(0, &out); }, E_UNEXPECTED},
        {"Uninit again", Stage::kAfterUninit, [] { return Uninit(); }, S_FALSE},
        {"GetEncoderCaps after Uninit", Stage::kAfterUninit, [&] { return GetEncoderCaps(0, &caps); }, S_OK},

        // With an encoder: the record, then the index, then the export's own.
        {"GetEncoderStat null, index 1", Stage::kInitialised, [] { return GetEncoderStat(1, nullptr); }, E_POINTER},
        {"GetEncoderStat no buffer, index 1", Stage::kInitialised, [&] { return GetEncoderStat(1, &statNoBuffer); },
         E_POINTER},
        {"GetEncoderStat index 1", Stage::kInitialised, [&] { return GetEncoderStat(1, &stat); }, E_INVALIDARG},
        {"GetEncoderStat type 2", Stage::kInitialised, [&] { return GetEncoderStat(0, &statBadType); },
         E_INVALIDARG},
        {"StartEncoding null, index 1", Stage::kInitialised, [] { return StartEncoding(1, nullptr); }, E_POINTER},
        {"StartEncoding index 1", Stage::kInitialised, [&] { return StartEncoding(1, &params); }, E_INVALIDARG},
        {"Encode null, index 1", Stage::kInitialised, [] { return Encode(1, nullptr); }, E_POINTER},
        {"Encode index 1", Stage::kInitialised, [&] { return Encode(1, &otherFourCC); }, E_INVALIDARG},
        {"Encode other FourCC", Stage::kInitialised, [&] { return Encode(0, &otherFourCC); }, E_INVALIDARG},
        {"Encode other FourCC, no data", Stage::kInitialised, [&] { return Encode(0, &otherFourCCNoData); },
         E_INVALIDARG},
        {"Encode pixels without data", Stage::kInitialised, [&] { return Encode(0, &noData); }, E_POINTER},
        {"Encode one pixel without data", Stage::kInitialised, [&] { return Encode(0, &onePixelNoData); },
         E_POINTER},
        {"Encode one RGB3 column without data", Stage::kInitialised,
         [&] { return Encode(0, &oneColumnRgb3NoData); }, E_POINTER},
        {"StopEncoding index 1", Stage::kInitialised, [] { return StopEncoding(1); }, E_INVALIDARG},
        {"GetFrame null, index 1", Stage::kInitialised, [] { return GetFrame(1, nullptr); }, E_POINTER},
        {"GetFrame index 1", Stage::kInitialised, [&] { return GetFrame(1, &out); }, E_INVALIDARG},
        {"ReleaseFrame null, index 1", Stage::kInitialised, [] { return ReleaseFrame(1, nullptr); }, E_POINTER},
        {"ReleaseFrame no handle, index 1", Stage::kInitialised, [&] { return ReleaseFrame(1, &out); }, E_POINTER},
        {"ReleaseFrame index 1", Stage::kInitialised, [&] { return ReleaseFrame(1, &held); }, E_INVALIDARG},
        {"Configure index 1", Stage::kInitialised, [] { return Configure(1); }, E_INVALIDARG},
    };

    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnterStage(c.stage);
        // Read after the stage is entered, because entering it replaces the encoder.
        CZavEncoder* encoder = g_pEncoder;
        // Set last before the call, so the comparison below concerns this call alone.
        g_nLastStatus = kSentinelStatus;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(g_nLastStatus, kSentinelStatus);
        if (c.stage == Stage::kInitialised) {
            EXPECT_EQ(g_pEncoder, encoder);
        }
    }
}

TEST_F(ExportChecks, HeaderAndCountAnswerWithoutAnEncoder) {
    EXPECT_EQ(GetEncodersNum(), 1);
    // Without an encoder the header pointer is null, while the count stays 1 in every stage.
    EXPECT_EQ(GetHeader(0), nullptr);
    EXPECT_EQ(GetHeaderSize(0), 0u);

    ASSERT_EQ(Init(folder_.File("zav.cfg").c_str()), S_OK);
    EXPECT_EQ(GetEncodersNum(), 1);
    EXPECT_EQ(GetHeader(1), nullptr);
    const uint8_t* header = GetHeader(0);
    ASSERT_NE(header, nullptr);
    // Repeated calls hand out the same address and not a new buffer each time.
    EXPECT_EQ(GetHeader(0), header);
    EXPECT_EQ(GetHeaderSize(0), 0u);
    EXPECT_EQ(GetHeaderSize(1), 0u);
    // The pointer leads to 256 readable zero bytes even though the reported size is 0, so a caller
    // can't judge one from the other.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(header[i], 0) << "byte " << i;
    }

    ASSERT_EQ(Uninit(), S_OK);
    EXPECT_EQ(GetEncodersNum(), 1);
    // The pointer is gone with the encoder. The one fetched earlier is not read again from here
    // on.
    EXPECT_EQ(GetHeader(0), nullptr);
    EXPECT_EQ(GetHeaderSize(0), 0u);
}

TEST_F(ExportChecks, CapsAreFilledWithoutTouchingReservedBytes) {
    ENCODER_CAPS caps;
    // A fill other than zero shows two things: reserved fields keep 0xAB in each byte, and the
    // other fields checked must have been written by the call.
    std::memset(&caps, 0xAB, sizeof(caps));
    ASSERT_EQ(GetEncoderCaps(0, &caps), S_OK);
    EXPECT_EQ(caps.dwReserved0, 0xABABABABu);
    EXPECT_EQ(caps.dwReserved1[0], 0xABABABABu);
    EXPECT_EQ(caps.dwReserved1[1], 0xABABABABu);
    EXPECT_EQ(caps.dwInputFormatCount, 2u);
    // The formats are spelled out as numbers, so a changed constant in the header would not shift
    // the expected values with it.
    EXPECT_EQ(caps.dwInputFormat1, 0x33424752u);
    EXPECT_EQ(caps.dwInputFormat2, 0x34424752u);
    EXPECT_EQ(caps.dwOutputFormat, 0x20435641u);
    EXPECT_STREQ(caps.szName, "Intel QuickSync H.264");
}

#ifndef _WIN32
// Covers the Linux stand-in only: without a window system the dialog cannot
// be shown and the host still gets S_OK. The dialog and its settings are the
// Windows tier's (tests/wine/dialog).
TEST_F(ExportChecks, LinuxStandInConfigureNeedsNoInitAndAnswersOk) { EXPECT_EQ(Configure(0), S_OK); }
#endif

}  // namespace
