// The registry the binding reads its runtime locations from: the folders a
// display driver names in its adapter's software key, and the entries of a
// Dispatch key. Both keys are stood in for by a scratch key: the software
// key is the configuration manager's to give, and Wine lists no display
// adapters there.
#include <gtest/gtest.h>

#include "binding_test_support.h"
#include "platform/win32/mfx_binding_locations.h"

namespace {

// Checks the binding's registry readers against a key that the tests fill themselves. SetUp opens
// the key under HKEY_CURRENT_USER; a test writes values or subkeys through the helpers and hands
// the same open handle, key_, to the reader. TearDown closes the handle and deletes the tree, so
// that the next test begins with an empty key. The last test needs no registry and checks the
// module folder instead.
class ScratchKey : public ::testing::Test {
protected:
    static constexpr const char* kScratch = "Software\\zav-test\\scratch-key";
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        // The result is not checked, so a test that has already deleted the tree itself can still
        // end normally.
        RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    }
    static void SetText(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
        // The size counts the terminating null, which string data in the registry should include:
        // "C:\\Other" has 8 characters and is written as 9 bytes.
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }
    static void SetDword(HKEY key, const char* name, DWORD value) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    HKEY key_ = nullptr;
};

class DriverSoftwareKey : public ScratchKey {
protected:
    void Set(const char* name, DWORD type, const std::string& text) { SetText(key_, name, text, type); }
};

TEST_F(DriverSoftwareKey, NewerRuntimeFolderComesFirst) {
    EXPECT_TRUE(zav::mfx_binding::ReadDriverStoreFolders(key_).empty());
    Set("DriverStorePathForMediaSDK", REG_SZ, "C:\\Driver\\Old");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_), std::vector<std::string>{"C:\\Driver\\Old"});
    // Written second but expected first: the order comes from the value's name, not from when it
    // was set.
    Set("DriverStorePathForVPL", REG_SZ, "C:\\Driver\\New");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_),
              (std::vector<std::string>{"C:\\Driver\\New", "C:\\Driver\\Old"}));
}

TEST_F(DriverSoftwareKey, ValuesThatAreNoFolderAreIgnored) {
    // The right name with the wrong type: a number must not be read as a path.
    SetDword(key_, "DriverStorePathForVPL", 7);
    // With MAX_PATH at 260 this is 280 characters, too long to be a folder path.
    Set("DriverStorePathForMediaSDK", REG_SZ, std::string(MAX_PATH + 20, 'x'));
    EXPECT_TRUE(zav::mfx_binding::ReadDriverStoreFolders(key_).empty());
    // Environment references are expanded.
    SetEnvironmentVariableA("ZAV_TEST_DRIVER_ROOT", "C:\\Root");
    // Replaces the number stored above. The overlong value is still there, so the single result
    // also shows that one bad value does not hide a good one.
    Set("DriverStorePathForVPL", REG_EXPAND_SZ, "%ZAV_TEST_DRIVER_ROOT%\\Runtime");
    EXPECT_EQ(zav::mfx_binding::ReadDriverStoreFolders(key_), std::vector<std::string>{"C:\\Root\\Runtime"});
}

class DispatchKey : public ScratchKey {
protected:
    // The caller must close the returned key. The check is an EXPECT because gtest's ASSERT macros
    // only work in functions that return void.
    HKEY Entry(const char* name) {
        HKEY entry = nullptr;
        EXPECT_EQ(RegCreateKeyExA(key_, name, 0, nullptr, 0, KEY_WRITE, nullptr, &entry, nullptr), ERROR_SUCCESS);
        return entry;
    }
};

TEST_F(DispatchKey, EachEntryWithAPathAndItsIdsWhenAllThreeAreNumbers) {
    HKEY full = Entry("a-full");
    SetText(full, "Path", "C:\\Intel\\Runtime\\libmfxhw32.dll");
    SetDword(full, "VendorID", 0x8086);
    SetDword(full, "DeviceID", 0x5912);
    SetDword(full, "Merit", 7);
    HKEY textId = Entry("b-text-id");
    SetText(textId, "Path", "C:\\Other");
    // The vendor is stored as text, so the entry keeps its path but counts as having no ids,
    // although the other two are numbers.
    SetText(textId, "VendorID", "8086");
    SetDword(textId, "DeviceID", 0x5912);
    SetDword(textId, "Merit", 7);
    HKEY noMerit = Entry("c-no-merit");
    SetText(noMerit, "Path", "C:\\NoMerit\\libmfxsw32.dll");
    SetDword(noMerit, "VendorID", 0x8086);
    SetDword(noMerit, "DeviceID", 0x5912);
    // Without a path the entry is dropped altogether, which is why four keys give three entries.
    HKEY noPath = Entry("d-no-path");
    SetDword(noPath, "Merit", 1);
    for (HKEY entry : {full, textId, noMerit, noPath}) RegCloseKey(entry);

    const auto entries = zav::mfx_binding::ReadDispatchEntries(key_);
    // Stops here on a wrong count, since the lines below index up to entries[2]. They expect the
    // entries in the order of their key names.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "C:\\Intel\\Runtime\\libmfxhw32.dll");
    EXPECT_TRUE(entries[0].hasIds);
    EXPECT_EQ(entries[0].vendorId, 0x8086u);
    EXPECT_EQ(entries[0].deviceId, 0x5912u);
    EXPECT_EQ(entries[0].merit, 7u);
    EXPECT_EQ(entries[1].path, "C:\\Other");
    EXPECT_FALSE(entries[1].hasIds);
    EXPECT_EQ(entries[2].path, "C:\\NoMerit\\libmfxsw32.dll");
    EXPECT_FALSE(entries[2].hasIds);
}

// A key deleted while open fails every enumeration the same way: the read
// must end, not ask again for ever.
TEST_F(DispatchKey, KeyDeletedWhileOpenEndsTheRead) {
    HKEY entry = Entry("runtime");
    SetText(entry, "Path", "C:\\Runtime");
    RegCloseKey(entry);
    // Only the entry was closed; key_ stays open and now refers to a deleted key.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, kScratch), ERROR_SUCCESS);
    char name[64];
    DWORD length = sizeof(name);
    const LONG direct = RegEnumKeyExA(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(direct, ERROR_SUCCESS);
    // With ERROR_NO_MORE_ITEMS the read would end in the ordinary way and the check below would
    // prove nothing.
    ASSERT_NE(direct, ERROR_NO_MORE_ITEMS) << "this system does not fail enumerating a deleted key";
    EXPECT_TRUE(zav::mfx_binding::ReadDispatchEntries(key_).empty());
}

TEST(ModuleFolder, IsTheFolderOfTheProgramTheBindingIsLinkedInto) {
    // Both sides are lowered because Windows paths ignore case and the two may be spelled
    // differently.
    EXPECT_EQ(binding_test::Lowered(zav::mfx_binding::FindModuleFolder()),
              binding_test::Lowered(binding_test::ExeFolder()));
}

}  // namespace
