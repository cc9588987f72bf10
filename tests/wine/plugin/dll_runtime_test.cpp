// Zav.dll with the stand-in software runtime placed beside it: the session
// start reaches libmfxsw32.dll through the module's own binding and carries
// the settings file's values; the stop closes the session it opened.
#include <gtest/gtest.h>

#include "test_folder.h"
#include "zav_module.h"

namespace {

std::string RuntimeLog() {
    HMODULE runtime = GetModuleHandleA("libmfxsw32.dll");
    if (runtime == nullptr) return "<not loaded>";
    auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(runtime, "FakeRuntimeLog")));
    return log ? log() : "<no log>";
}

class ZavDllBinding : public ::testing::TestWithParam<const char*> {};

TEST_P(ZavDllBinding, SoftwareStartReachesTheRuntimeBesideTheModule) {
    zav_test::TestFolder folder;
    const std::string module = folder.File("Zav.dll");
    const std::string runtimePath = folder.File("libmfxsw32.dll");
    ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(zav_test::WinePath(ZAV_FAKE_RUNTIME_PATH).c_str(), runtimePath.c_str(), FALSE));
    // Held here so its log can be read after the module lets it go.
    HMODULE runtime = LoadLibraryA(runtimePath.c_str());
    ASSERT_NE(runtime, nullptr);
    {
        zav_test::ZavModule zav(module);
        ASSERT_TRUE(zav.complete());
        zav_test::WriteSettingFile(folder.File("Zav.cfg"), "D3DMode", "0");
        zav_test::WriteSettingFile(folder.File("Zav.cfg"), "AsyncDepth", GetParam());
        ASSERT_EQ(zav->Init(nullptr), S_OK);
        ENCODER_START_PARAMS params = {};
        params.dwSrcWidth = params.dwDstWidth = 320;
        params.dwSrcHeight = params.dwDstHeight = 240;
        params.dwFrameRate = 30;
        ASSERT_EQ(zav->StartEncoding(0, &params), S_OK) << zav.Stat(1);
        const std::string log = RuntimeLog();
        EXPECT_EQ(log.rfind("MFXInitEx impl=0x0001 ver=1.0;", 0), 0u) << log;
        EXPECT_NE(log.find(std::string("MFXVideoENCODE_Init s1 async=") + GetParam() + ";"), std::string::npos)
            << log;
        EXPECT_EQ(zav->StopEncoding(0), S_OK) << zav.Stat(1);
        // The stop releases the session, and with it the library.
        EXPECT_NE(RuntimeLog().find("MFXClose s1;"), std::string::npos) << RuntimeLog();
        EXPECT_EQ(zav->Uninit(), S_OK);
    }
    FreeLibrary(runtime);
}

INSTANTIATE_TEST_SUITE_P(AsyncDepth, ZavDllBinding, ::testing::Values("1", "4"));

}  // namespace
