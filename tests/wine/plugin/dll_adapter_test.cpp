// Zav.dll in D3D mode 1 with a stand-in hardware runtime beside it, on the
// adapter Wine's Direct3D reports: the test prefix's Intel adapter, or, set
// for this program alone, an NVIDIA card. Wine reads the adapter when the
// process first loads Direct3D, so each case runs in a process of its own.
#include <gtest/gtest.h>

#include "test_folder.h"
#include "zav_module.h"

namespace {

struct AdapterCase {
    const char* name;
    DWORD vendorId;  // 0: the prefix's own adapter
    DWORD deviceId;
    const char* runtimeAdapters;  // what the stand-in runtime sees
    HRESULT start;
    const char* lastStatus;
    const char* description;  // after a successful start
    bool runtimeStarted;
};

std::string Trail() {
    char text[1024] = {};
    GetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", text, sizeof(text));
    return text;
}

// Wine's Direct3D settings for this program alone.
std::string ProgramDirect3DKey() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string text = path;
    return "Software\\Wine\\AppDefaults\\" + text.substr(text.find_last_of('\\') + 1) + "\\Direct3D";
}

class ZavDllAdapter : public ::testing::TestWithParam<AdapterCase> {
protected:
    void SetUp() override {
        RegDeleteKeyA(HKEY_CURRENT_USER, ProgramDirect3DKey().c_str());
        if (GetParam().vendorId == 0) return;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ProgramDirect3DKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "VideoPciVendorID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&GetParam().vendorId),
                       sizeof(DWORD));
        RegSetValueExA(key, "VideoPciDeviceID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&GetParam().deviceId),
                       sizeof(DWORD));
        RegCloseKey(key);
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, ProgramDirect3DKey().c_str()); }
};

TEST_P(ZavDllAdapter, Direct3D9StartRunsOnlyOnAnIntelAdapter) {
    const AdapterCase& c = GetParam();
    zav_test::TestFolder folder;
    const std::string module = folder.File("Zav.dll");
    ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(zav_test::WinePath(ZAV_FAKE_HARDWARE_RUNTIME_PATH).c_str(),
                          folder.File("libmfx32-gen.dll").c_str(), FALSE));
    SetEnvironmentVariableA("FAKE_RUNTIME_ADAPTERS_D3D9", c.runtimeAdapters);
    SetEnvironmentVariableA("FAKE_RUNTIME_TRAIL", nullptr);

    zav_test::ZavModule zav(module);
    ASSERT_TRUE(zav.complete());
    zav_test::WriteSettingFile(folder.File("Zav.cfg"), "D3DMode", "1");
    ASSERT_EQ(zav->Init(nullptr), S_OK);
    ENCODER_START_PARAMS params = {};
    params.dwSrcWidth = params.dwDstWidth = 320;
    params.dwSrcHeight = params.dwDstHeight = 240;
    params.dwFrameRate = 30;
    EXPECT_EQ(zav->StartEncoding(0, &params), c.start);
    EXPECT_EQ(zav.Stat(1), c.lastStatus);
    const std::string folderName = folder.path().substr(folder.path().find_last_of('\\') + 1);
    EXPECT_EQ(Trail(), c.runtimeStarted ? folderName + "\\libmfx32-gen.dll impl=0x0202 opened;" : "");
    if (c.start == S_OK) {
        EXPECT_EQ(zav.Stat(0), c.description);
        EXPECT_EQ(zav->StopEncoding(0), S_OK) << zav.Stat(1);
    }
    EXPECT_EQ(zav->Uninit(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, ZavDllAdapter,
    ::testing::Values(
        // The fake runtime answers ENCODE Init with partial acceleration,
        // which no reported value shows: the description names it.
        AdapterCase{"IntelOfThePrefix", 0, 0, "8086:5912", S_OK, "MFX_ERR_NONE",
                    "Intel QuickSync H.264 hardware accelerated via Direct3D9 on adapter 1, async depth 4, "
                    "ENCODE Init MFX_WRN_PARTIAL_ACCELERATION",
                    true},
        AdapterCase{"OnlyNvidia", 0x10de, 0x06cd, "10de:06cd", E_FAIL, "MFX_ERR_UNSUPPORTED", "", false}),
    [](const ::testing::TestParamInfo<AdapterCase>& p) { return std::string(p.param.name); });

}  // namespace
