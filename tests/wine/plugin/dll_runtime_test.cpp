// Zav.dll with the stand-in software runtime placed beside it: the session
// start reaches libmfxsw32.dll through the module's own binding, and Uninit
// closes the session it opened.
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

TEST(ZavDllBinding, SoftwareStartReachesTheRuntimeBesideTheModule) {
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
        ASSERT_EQ(zav->Init(nullptr), S_OK);
        ENCODER_START_PARAMS params = {};
        params.dwSrcWidth = params.dwDstWidth = 320;
        params.dwSrcHeight = params.dwDstHeight = 240;
        params.dwFrameRate = 30;
        // The stand-in answers only roughly, so the start may fail later on;
        // what matters is the road to it.
        zav->StartEncoding(0, &params);
        EXPECT_EQ(RuntimeLog().rfind("MFXInitEx impl=0x0001 ver=1.0;", 0), 0u) << RuntimeLog();
        zav->StopEncoding(0);
        zav->Uninit();
        EXPECT_NE(RuntimeLog().find("MFXClose s1;"), std::string::npos) << RuntimeLog();
    }
    FreeLibrary(runtime);
}

}  // namespace
