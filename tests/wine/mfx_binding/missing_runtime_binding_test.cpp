// No implementation library beside this test program nor on the search
// path: every request is MFX_ERR_UNSUPPORTED, until one is registered under
// the SDK's dispatch key.
#include <gtest/gtest.h>

#include "binding_test_support.h"

using binding_test::LoadedModulePath;
using binding_test::Lowered;
using binding_test::SiblingFolder;

namespace {

class MissingRuntimeBinding : public ::testing::TestWithParam<mfxIMPL> {};

TEST_P(MissingRuntimeBinding, InitIsUnsupportedAndLeavesNoSession) {
    int placeholder = 0;
    mfxSession session = reinterpret_cast<mfxSession>(&placeholder);
    EXPECT_EQ(MFXInit(GetParam(), nullptr, &session), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(session, nullptr);

    mfxInitParam par = {};
    par.Implementation = GetParam();
    par.Version.Major = 1;
    session = reinterpret_cast<mfxSession>(&placeholder);
    EXPECT_EQ(MFXInitEx(par, &session), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(session, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Requests, MissingRuntimeBinding,
                         ::testing::Values(MFX_IMPL_SOFTWARE, MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D9,
                                           MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11, MFX_IMPL_AUTO_ANY,
                                           MFX_IMPL_RUNTIME /* no library serves it */));

// The current directory is not part of the search: a runtime DLL planted
// there must never be loaded into the host.
TEST(PlantedRuntime, RuntimeInTheCurrentDirectoryIsNotLoaded) {
    char previous[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(SiblingFolder("with_runtime").c_str()));
    mfxSession session = nullptr;
    const mfxStatus status = MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session);
    const std::string loaded = LoadedModulePath("libmfxsw32.dll");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(status, MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(loaded, "");
    if (session != nullptr) MFXClose(session);
}

// A registration of the runtime's folder, removed again at the end.
class RegisteredRuntime : public ::testing::Test {
protected:
    static constexpr const char* kEntry = "Software\\Intel\\MediaSDK\\Dispatch\\zav-test";
    void Register(const std::string& path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kEntry, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
        const DWORD values[] = {0x8086, 0, 1};
        const char* names[] = {"VendorID", "DeviceID", "Merit"};
        for (int i = 0; i < 3; ++i)
            RegSetValueExA(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD));
        RegCloseKey(key);
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, kEntry); }
};

TEST_F(RegisteredRuntime, LibraryIsFoundThroughTheDispatchKey) {
    const std::string path = SiblingFolder("with_runtime") + "\\libmfxsw32.dll";
    Register(path);
    mfxSession session = nullptr;
    ASSERT_EQ(MFXInit(MFX_IMPL_SOFTWARE, nullptr, &session), MFX_ERR_NONE);
    EXPECT_EQ(Lowered(LoadedModulePath("libmfxsw32.dll")), Lowered(path));
    EXPECT_EQ(MFXClose(session), MFX_ERR_NONE);
}

}  // namespace
