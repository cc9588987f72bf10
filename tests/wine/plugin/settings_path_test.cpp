// Init(NULL) keeps the settings beside the module, named after it with
// ".cfg": copies of Zav.dll under other names and folders each read their own.
#include <gtest/gtest.h>

#include "test_folder.h"
#include "zav_module.h"

namespace {

struct PathCase {
    const char* moduleName;
    const char* settingsName;
};

void PrintTo(const PathCase& tested, std::ostream* out) { *out << tested.moduleName; }

class ModuleSettingsPath : public ::testing::TestWithParam<PathCase> {};

// With d3d9.dll loaded, D3DMode=0 gives flags 13 and D3DMode=1 flags 5: the
// flags show which file was read.
TEST_P(ModuleSettingsPath, InitWithoutAPathReadsTheFileBesideTheModule) {
    zav_test::TestFolder folder;
    const std::string module = folder.File(GetParam().moduleName);
    ASSERT_TRUE(CopyFileA(zav_test::BuiltModulePath().c_str(), module.c_str(), FALSE));
    // Decoys that must not be read.
    zav_test::WriteSettingFile(module + ".cfg", "D3DMode", "1");
    zav_test::WriteSettingFile(folder.File("Zav.ini"), "D3DMode", "1");
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    {
        zav_test::ZavModule zav(module);
        ASSERT_TRUE(zav.complete()) << module;
        ASSERT_EQ(zav->Init(nullptr), S_OK);
        const std::string settings = folder.File(GetParam().settingsName);
        zav_test::WriteSettingFile(settings, "D3DMode", "0");
        EXPECT_EQ(zav.CapsFlags(), 13u);
        zav_test::WriteSettingFile(settings, "D3DMode", "1");
        EXPECT_EQ(zav.CapsFlags(), 5u);
        // An explicit path wins again at the next Init.
        zav_test::WriteSettingFile(folder.File("other.ini"), "D3DMode", "0");
        EXPECT_EQ(zav->Init(folder.File("other.ini").c_str()), S_FALSE);
        EXPECT_EQ(zav.CapsFlags(), 13u);
        zav->Uninit();
    }
    FreeLibrary(d3d9);
}

INSTANTIATE_TEST_SUITE_P(Names, ModuleSettingsPath,
                         ::testing::Values(PathCase{"Zav.dll", "Zav.cfg"}, PathCase{"Enc.v2.dll", "Enc.v2.cfg"},
                                           PathCase{"Plugin.DLL", "Plugin.cfg"}),
                         [](const ::testing::TestParamInfo<PathCase>& tested) {
                             std::string name;
                             for (const char* c = tested.param.moduleName; *c != '\0'; ++c) {
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace

namespace {

void WriteWideSetting(const std::wstring& file, const wchar_t* key, const wchar_t* value) {
    WritePrivateProfileStringW(L"AVC", key, value, file.c_str());
}

std::wstring WideOf(const std::string& ansi) {
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], units);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// Zav.dll in "...\監視 ñ\": Init(NULL) reads the file beside it, which the
// module's path in the ANSI code page ("...\?? ñ\") would miss.
TEST(UnicodeFolderSettingsPath, InitWithoutAPathReadsTheFileBesideTheModule) {
    zav_test::TestFolder base;
    const std::wstring folder = WideOf(base.path()) + L"\\\u76e3\u8996 \u00f1";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring module = folder + L"\\Zav.dll";
    ASSERT_TRUE(CopyFileW(WideOf(zav_test::BuiltModulePath()).c_str(), module.c_str(), FALSE));
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    {
        zav_test::ZavModule zav(module);
        ASSERT_TRUE(zav.complete());
        ASSERT_EQ(zav->Init(nullptr), S_OK);
        WriteWideSetting(folder + L"\\Zav.cfg", L"D3DMode", L"1");
        EXPECT_EQ(zav.CapsFlags(), 5u);
        WriteWideSetting(folder + L"\\Zav.cfg", L"D3DMode", L"0");
        EXPECT_EQ(zav.CapsFlags(), 13u);
        zav->Uninit();
    }
    FreeLibrary(d3d9);
}

// A host's ANSI path is read in the ANSI code page: "\xe9" is "é".
TEST(AnsiSettingsPath, NamesTheFileTheAnsiFunctionsWould) {
    ASSERT_EQ(GetACP(), 1252u) << "the case assumes Windows-1252";
    zav_test::TestFolder folder;
    const std::string ansi = folder.File("Caf\xe9.cfg");
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    {
        zav_test::ZavModule zav(zav_test::BuiltModulePath());
        ASSERT_TRUE(zav.complete());
        ASSERT_EQ(zav->Init(ansi.c_str()), S_OK);
        WriteWideSetting(WideOf(folder.path()) + L"\\Caf\u00e9.cfg", L"D3DMode", L"1");
        EXPECT_EQ(zav.CapsFlags(), 5u);
        WritePrivateProfileStringA("AVC", "D3DMode", "0", ansi.c_str());
        EXPECT_EQ(zav.CapsFlags(), 13u);
        zav->Uninit();
    }
    FreeLibrary(d3d9);
}

}  // namespace
