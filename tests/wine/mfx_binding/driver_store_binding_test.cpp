// The runtime folders a display driver names in its adapter's software key.
// The key is the configuration manager's to give; a scratch key stands in
// for it, since Wine lists no display adapters there.
#include <gtest/gtest.h>

#include "binding_test_support.h"
#include "platform/win32/mfx_binding_locations.h"

namespace {

class DriverSoftwareKey : public ::testing::Test {
protected:
    static constexpr const char* kScratch = "Software\\zav-test\\adapter-software-key";
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteKeyA(HKEY_CURRENT_USER, kScratch);
    }
    void Set(const char* name, DWORD type, const std::string& text) {
        RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    HKEY key_ = nullptr;
};

TEST_F(DriverSoftwareKey, NewerRuntimeFolderComesFirst) {
    EXPECT_TRUE(zav::mfx_binding::ReadDriverStoreFolders(key_).empty());
    Set("DriverStorePathForMediaSDK", REG_SZ, "C:\\Driver\\Old");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_), std::vector<std::string>{"C:\\Driver\\Old"});
    Set("DriverStorePathForVPL", REG_SZ, "C:\\Driver\\New");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_),
              (std::vector<std::string>{"C:\\Driver\\New", "C:\\Driver\\Old"}));
}

TEST_F(DriverSoftwareKey, ValuesThatAreNoFolderAreIgnored) {
    const DWORD number = 7;
    RegSetValueExA(key_, "DriverStorePathForVPL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    Set("DriverStorePathForMediaSDK", REG_SZ, std::string(MAX_PATH + 20, 'x'));
    EXPECT_TRUE(zav::mfx_binding::ReadDriverStoreFolders(key_).empty());
    // Environment references are expanded.
    SetEnvironmentVariableA("ZAV_TEST_DRIVER_ROOT", "C:\\Root");
    Set("DriverStorePathForVPL", REG_EXPAND_SZ, "%ZAV_TEST_DRIVER_ROOT%\\Runtime");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_), std::vector<std::string>{"C:\\Root\\Runtime"});
}

TEST(ModuleFolder, IsTheFolderOfTheProgramTheBindingIsLinkedInto) {
    EXPECT_EQ(binding_test::Lowered(zav::mfx_binding::FindModuleFolder()),
              binding_test::Lowered(binding_test::ExeFolder()));
}

}  // namespace
