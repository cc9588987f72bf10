// StartEncoding reads the four settings afresh at every call and keeps the
// encoder's status as the last status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_mfx/fake_mfx.h"
#include "plugin/module_state.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

// Runs StartEncoding against the fake SDK, so a test can read the parameters that reached it and
// compare them with the settings file.
class StartSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake's record is shared by the whole process. It is reset before Init so that the
        // calls counted later are those of this test.
        fake_mfx::Reset();
        path_ = folder_.File("zav.cfg");
        ASSERT_EQ(Init(path_.c_str()), S_OK);
        params_.dwSrcWidth = params_.dwDstWidth = 64;
        params_.dwSrcHeight = params_.dwDstHeight = 48;
        params_.dwFrameRate = 25;
    }
    void TearDown() override { Uninit(); }

    // The encoder parameters of the last start that reached ENCODE.
    static mfxVideoParam LastEncodeInit() {
        // Returns a copy, so the result of one start can be kept and compared after the next. With
        // no recorded call it reports a failure and returns a zeroed record, because back() on an
        // empty vector is undefined.
        std::vector<const fake_mfx::Call*> calls = fake_mfx::CallsOf(fake_mfx::Fn::EncodeInit);
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? mfxVideoParam{} : calls.back()->param.par;
    }

    TempFolder folder_;
    std::string path_;
    ENCODER_START_PARAMS params_{};
};

TEST_F(StartSettings, MissingKeysStartWithTheDefaults) {
    // Only D3DMode is given, so target usage 4, bitrate 5000 and depth 4 below must come from the
    // defaults.
    WriteTextFile(path_, "[AVC]\r\nD3DMode=0\r\n");
    ASSERT_EQ(StartEncoding(0, &params_), S_OK);
    EXPECT_EQ(g_nLastStatus, 0);
    mfxVideoParam encode = LastEncodeInit();
    EXPECT_EQ(encode.mfx.TargetUsage, 4);
    EXPECT_EQ(encode.mfx.TargetKbps, 5000);
    EXPECT_EQ(encode.AsyncDepth, 4);
}

#ifndef _WIN32
// Linux is not of the NT family, so without a file the mode is the software one.
TEST_F(StartSettings, MissingFileStartsInSoftwareMode) {
    ASSERT_EQ(StartEncoding(0, &params_), S_OK);
    ASSERT_EQ(fake_mfx::CountOf(fake_mfx::Fn::Init), 1u);
    // The low byte of an mfxIMPL is the base implementation; the higher bits say which interface
    // it goes through and are masked off.
    EXPECT_EQ(fake_mfx::CallsOf(fake_mfx::Fn::Init)[0]->impl & 0xFF, MFX_IMPL_SOFTWARE);
    EXPECT_EQ(LastEncodeInit().AsyncDepth, 4);
}
#endif

TEST_F(StartSettings, ChangesToTheFileTakeEffectAtTheNextStart) {
    WriteTextFile(path_, "[AVC]\r\nD3DMode=0\r\nTargetUsage=1\r\nTargetBitrate=3000\r\nAsyncDepth=1\r\n");
    ASSERT_EQ(StartEncoding(0, &params_), S_OK);
    mfxVideoParam first = LastEncodeInit();
    EXPECT_EQ(first.mfx.TargetUsage, 1);
    EXPECT_EQ(first.mfx.TargetKbps, 3000);
    EXPECT_EQ(first.AsyncDepth, 1);

    // TargetBitrate is left out this time, so the second start must report 5000 again. Seeing 3000
    // would mean that a value was kept from the first start.
    WriteTextFile(path_, "[avc]\r\nd3dmode=0\r\ntargetusage=7\r\nAsyncDepth=2\r\n");
    ASSERT_EQ(StartEncoding(0, &params_), S_OK);
    mfxVideoParam second = LastEncodeInit();
    EXPECT_EQ(second.mfx.TargetUsage, 7);
    EXPECT_EQ(second.mfx.TargetKbps, 5000);
    EXPECT_EQ(second.AsyncDepth, 2);
}

// The host sees only E_FAIL from the call. The reason stays in g_nLastStatus, from where
// GetEncoderStat type 1 gives it as text.
TEST_F(StartSettings, UnknownModeFailsWithItsStatusKept) {
    WriteTextFile(path_, "[AVC]\r\nD3DMode=7\r\n");
    EXPECT_EQ(StartEncoding(0, &params_), E_FAIL);
    EXPECT_EQ(g_nLastStatus, MFX_ERR_UNSUPPORTED);
    char name[64];
    ENCODER_STAT stat{};
    stat.dwType = 1;
    stat.lpBuffer = name;
    stat.dwBufferSize = sizeof(name);
    ASSERT_EQ(GetEncoderStat(0, &stat), S_OK);
    EXPECT_STREQ(name, "MFX_ERR_UNSUPPORTED");
}

TEST_F(StartSettings, StopWithoutASessionFailsAndKeepsTheStatus) {
    EXPECT_EQ(StopEncoding(0), E_FAIL);
    // Stopping with no session stores this status even though nothing was allocated, and the host
    // can read it afterwards like any other.
    EXPECT_EQ(g_nLastStatus, MFX_ERR_MEMORY_ALLOC);
}

}  // namespace
