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
