// Zav.dll loaded as a host loads it: every export found by name, and the
// answers the boundary gives without any Media SDK runtime on the machine.
#include <gtest/gtest.h>

#include <cstring>

#include "test_folder.h"
#include "zav_module.h"

using zav_test::TestFolder;
using zav_test::WriteSettingFile;
using zav_test::ZavModule;

namespace {

// Expected while the D3D mode is 1 and d3d9.dll is loaded in this process; the other value covers
// the remaining combinations tested below.
constexpr uint32_t kFlagsDirect3D9Ready = 5;
constexpr uint32_t kFlagsOther = 13;

// Each test gets its own folder and its own module object. Members are destroyed in reverse order,
// so zav goes before the folder that holds its settings file.
class ZavDll : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can call through zav
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(zav.complete()) << zav_test::BuiltModulePath(); }
    void TearDown() override {
        if (zav.complete()) zav->Uninit();
    }
    std::string SettingsFile() const { return folder.File("Zav.cfg"); }

    TestFolder folder;
    ZavModule zav{zav_test::BuiltModulePath()};
};

TEST_F(ZavDll, LoadingBindsNoDirect3DRuntime) {
    ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
    // GetModuleHandleA only finds modules that are already loaded, so the check does not bring in
    // what it looks for.
    for (const char* name : {"d3d9.dll", "dxva2.dll", "d3d11.dll", "dxgi.dll"}) {
        EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
    }
}

TEST_F(ZavDll, AnswersWithoutAnEncoder) {
    EXPECT_EQ(zav->GetEncodersNum(), 1);
    ENCODER_CAPS caps = {};
    // The capabilities are available before Init, unlike the frame and session calls below, which
    // answer E_UNEXPECTED.
    EXPECT_EQ(zav->GetEncoderCaps(0, &caps), S_OK);
    EXPECT_EQ(zav->Uninit(), S_FALSE);
    ENCODER_OUTPUT_FRAME frame = {};
    EXPECT_EQ(zav->GetFrame(0, &frame), E_UNEXPECTED);
    EXPECT_EQ(zav->ReleaseFrame(0, &frame), E_UNEXPECTED);
    EXPECT_EQ(zav->GetHeader(0), nullptr);
    EXPECT_EQ(zav->GetHeaderSize(0), 0u);
    ENCODER_START_PARAMS params = {};
    EXPECT_EQ(zav->StartEncoding(0, &params), E_UNEXPECTED);
    EXPECT_EQ(zav->StopEncoding(0), E_UNEXPECTED);
    // The failed call is kept as the last status, written as a signed decimal: 0x8000FFFF appears
    // as <hr=-2147418113>.
    EXPECT_EQ(zav.Stat(1), "<hr=" + std::to_string(static_cast<long>(E_UNEXPECTED)) + ">");
}

TEST_F(ZavDll, EncoderWithoutASession) {
    ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
    EXPECT_EQ(zav->Init(SettingsFile().c_str()), S_FALSE);
    EXPECT_EQ(zav->GetEncodersNum(), 1);
    EXPECT_EQ(zav.Stat(1), "MFX_ERR_NONE");
    EXPECT_EQ(zav.Stat(0), "");
    // A header pointer alone does not mean that there is a header; its size is still 0 until a
    // session exists.
    EXPECT_NE(zav->GetHeader(0), nullptr);
    EXPECT_EQ(zav->GetHeaderSize(0), 0u);

    ENCODER_OUTPUT_FRAME frame;
    // The fill pattern tells bytes the module left alone from bytes it set to zero.
    std::memset(&frame, 0xCD, sizeof(frame));
    EXPECT_EQ(zav->GetFrame(0, &frame), S_FALSE);
    EXPECT_EQ(frame.dwReserved0, 0xCDCDCDCDu);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    // Bytes 4 to 0x1B must be cleared even though no frame is returned, while the first four keep
    // the pattern. Nothing is demanded of the bytes from 0x1C on.
    for (size_t i = 4; i < 0x1C; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;

    EXPECT_EQ(zav->Uninit(), S_OK);
    EXPECT_EQ(zav->Uninit(), S_FALSE);
    EXPECT_EQ(zav->GetEncodersNum(), 1);
}

TEST_F(ZavDll, CapsRecordAsTheHostReadsIt) {
    WriteSettingFile(SettingsFile(), "D3DMode", "0");
    ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
    ENCODER_CAPS caps;
    std::memset(&caps, 0xCD, sizeof(caps));
    ASSERT_EQ(zav->GetEncoderCaps(0, &caps), S_OK);
    EXPECT_EQ(caps.dwReserved0, 0xCDCDCDCDu);
    EXPECT_EQ(caps.dwFlags, kFlagsOther);
    EXPECT_EQ(caps.dwInputFormatCount, 2u);
    EXPECT_EQ(caps.dwInputFormat1, 0x33424752u);
    EXPECT_EQ(caps.dwInputFormat2, 0x34424752u);
    EXPECT_EQ(caps.dwReserved1[0], 0xCDCDCDCDu);
    EXPECT_EQ(caps.dwReserved1[1], 0xCDCDCDCDu);
    EXPECT_EQ(caps.dwOutputFormat, 0x20435641u);
    EXPECT_STREQ(caps.szName, "Intel QuickSync H.264");
    EXPECT_EQ(zav->GetEncoderCaps(0, nullptr), E_POINTER);
    // The pointer is checked before the index: with both wrong the answer is E_POINTER, and
    // E_INVALIDARG comes only with a valid pointer.
    EXPECT_EQ(zav->GetEncoderCaps(1, nullptr), E_POINTER);
    EXPECT_EQ(zav->GetEncoderCaps(1, &caps), E_INVALIDARG);
}

// Software mode needs libmfxsw32.dll and the hardware modes libmfxhw32.dll
// or libmfx32-gen.dll, none of which lies anywhere the module looks; a mode
// outside 0..2 fails before any runtime is looked for.
TEST_F(ZavDll, StartEncodingWithoutARuntimeIsUnsupported) {
    for (const char* mode : {"0", "1", "2", "7"}) {
        SCOPED_TRACE(mode);
        WriteSettingFile(SettingsFile(), "D3DMode", mode);
        ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
        ENCODER_START_PARAMS params = {};
        params.dwSrcWidth = params.dwDstWidth = 320;
        params.dwSrcHeight = params.dwDstHeight = 240;
        params.dwFrameRate = 30;
        EXPECT_EQ(zav->StartEncoding(0, &params), E_FAIL);
        EXPECT_EQ(zav.Stat(1), "MFX_ERR_UNSUPPORTED");
        EXPECT_EQ(zav->GetHeaderSize(0), 0u);
        ENCODER_OUTPUT_FRAME frame = {};
        // A failed start leaves the encoder in place without a session, so the answer is S_FALSE
        // and not the E_UNEXPECTED given before Init.
        EXPECT_EQ(zav->GetFrame(0, &frame), S_FALSE);
        EXPECT_EQ(zav->Uninit(), S_OK);
        // The status survives Uninit.
        ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
        EXPECT_EQ(zav.Stat(1), "MFX_ERR_UNSUPPORTED");
        EXPECT_EQ(zav->Uninit(), S_OK);
    }
    for (const char* runtime : {"libmfxsw32.dll", "libmfxhw32.dll", "libmfx32-gen.dll"}) {
        EXPECT_EQ(GetModuleHandleA(runtime), nullptr) << runtime;
    }
}

// The flags follow the stored D3D mode, read anew at each call through the
// system's profile functions.
TEST_F(ZavDll, CapabilityFlagsFollowTheSettingsFile) {
    ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
    // This part can only be tested while nothing in the process has loaded d3d9.dll, so it is
    // passed over otherwise.
    if (GetModuleHandleA("d3d9.dll") == nullptr) {
        WriteSettingFile(SettingsFile(), "D3DMode", "1");
        EXPECT_EQ(zav.CapsFlags(), kFlagsOther) << "Direct3D 9 not loaded yet";
    }
    // The test holds its own reference, which keeps Direct3D 9 loaded through all the cases below.
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);

    // Mode 1 comes again at the end to show that the flags return to 5 after other values. There
    // is no Init between the cases, so a value kept from Init would fail.
    const std::pair<const char*, uint32_t> cases[] = {
        {"1", kFlagsDirect3D9Ready}, {"0", kFlagsOther}, {"2", kFlagsOther},
        {"7", kFlagsOther},          {"-1", kFlagsOther}, {"1", kFlagsDirect3D9Ready},
    };
    for (const auto& [mode, flags] : cases) {
        WriteSettingFile(SettingsFile(), "D3DMode", mode);
        EXPECT_EQ(zav.CapsFlags(), flags) << "D3DMode=" << mode;
    }
    // Section and key names are matched without regard to case.
    DeleteFileA(SettingsFile().c_str());
    // With the file deleted, this write creates the section and key in lower case. The write in
    // capitals below then changes that same key.
    WritePrivateProfileStringA("avc", "d3dmode", "0", SettingsFile().c_str());
    EXPECT_EQ(zav.CapsFlags(), kFlagsOther);
    WritePrivateProfileStringA("AVC", "D3DMODE", "1", SettingsFile().c_str());
    EXPECT_EQ(zav.CapsFlags(), kFlagsDirect3D9Ready);
    FreeLibrary(d3d9);
}

// Without a stored mode the flags follow the mode the system's version
// gives: Direct3D 9 (flags 5) on 6.0 and 6.1 only.
TEST_F(ZavDll, CapabilityFlagsWithoutAStoredModeFollowTheVersion) {
    // Nothing is written to the settings file here, since the missing mode is the case under test.
    ASSERT_EQ(zav->Init(SettingsFile().c_str()), S_OK);
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    // Version 6.1 gives true and so flags 5, while 6.2 and 10.0 give false and so flags 13.
    const bool direct3D9Default = info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6 &&
                                  info.dwMinorVersion < 2;
    EXPECT_EQ(zav.CapsFlags(), direct3D9Default ? kFlagsDirect3D9Ready : kFlagsOther)
        << info.dwMajorVersion << "." << info.dwMinorVersion;
    FreeLibrary(d3d9);
}

}  // namespace
