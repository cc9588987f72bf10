// Init and Uninit: the settings path each Init sets, the one encoder, and
// the paths that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "plugin/settings_path.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

// The tests drive Init and Uninit and watch two globals, the encoder pointer and the settings
// path. The encoder lives from Init to Uninit, while the path outlasts it and changes with every
// accepted Init. Refused paths must leave both as they were. The last test calls the path
// derivation directly and needs no encoder. TearDown removes the encoder, so each test starts
// without one, though the path and the last status carry over.
class InitTest : public ::testing::Test {
protected:
    void TearDown() override { Uninit(); }
    TempFolder folder_;
};

TEST_F(InitTest, SecondInitKeepsTheEncoderAndSwitchesThePath) {
    std::string first = folder_.File("first.cfg");
    std::string second = folder_.File("second.ini");
    ASSERT_EQ(Init(first.c_str()), S_OK);
    CZavEncoder* encoder = g_pEncoder;
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(g_szConfigPath, first.c_str());

    // S_FALSE is a success here: the encoder already existed, but the new path was taken.
    EXPECT_EQ(Init(second.c_str()), S_FALSE);
    EXPECT_EQ(g_pEncoder, encoder);
    EXPECT_STREQ(g_szConfigPath, second.c_str());

    EXPECT_EQ(Uninit(), S_OK);
    EXPECT_EQ(g_pEncoder, nullptr);
    EXPECT_STREQ(g_szConfigPath, second.c_str()) << "the path survives Uninit";
    EXPECT_EQ(Init(first.c_str()), S_OK) << "a new Init after Uninit creates a fresh encoder";
    // Not compared with the old pointer, since the allocator may hand out the same address again.
    EXPECT_NE(g_pEncoder, nullptr);
}

TEST_F(InitTest, LastStatusSurvivesInitAndUninit) {
    // Set before Init, to a value other than zero, so a reset by either call would show.
    g_nLastStatus = -4;
    ASSERT_EQ(Init(""), S_OK);
    EXPECT_EQ(g_nLastStatus, -4);
    ASSERT_EQ(Uninit(), S_OK);
    EXPECT_EQ(g_nLastStatus, -4);
}

TEST_F(InitTest, PathsOf260CharactersOrMoreAreRefusedAndChangeNothing) {
    const std::string kept = folder_.File("kept.cfg");
    struct Case {
        size_t length;
        bool withEncoder;
        HRESULT expected;
    };
    // The buffer holds 260 bytes with the terminator, so 259 characters is the longest path
    // accepted. An existing encoder turns S_OK into S_FALSE but doesn't change the limit.
    const Case cases[] = {
        {259, false, S_OK},       {260, false, E_INVALIDARG}, {261, false, E_INVALIDARG},
        {4096, false, E_INVALIDARG}, {259, true, S_FALSE},  {260, true, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << (c.withEncoder ? " with encoder" : ""));
        Uninit();
        // Every row begins with a known path in place. It survives the Uninit below, so a refusal
        // can be compared with it in both kinds of row.
        ASSERT_EQ(Init(kept.c_str()), S_OK);
        CZavEncoder* encoder = g_pEncoder;
        if (!c.withEncoder) {
            ASSERT_EQ(Uninit(), S_OK);
            encoder = nullptr;
        }
        std::string path(c.length, 'p');
        EXPECT_EQ(Init(path.c_str()), c.expected);
        if (c.expected == E_INVALIDARG) {
            EXPECT_STREQ(g_szConfigPath, kept.c_str());
            EXPECT_EQ(g_pEncoder, encoder);
        } else {
            EXPECT_EQ(std::string(g_szConfigPath), path);
            EXPECT_NE(g_pEncoder, nullptr);
        }
    }
}

TEST_F(InitTest, NullPathNamesTheSettingsFileAfterTheModule) {
    // In a test program the core is part of the program itself.
    char program[ZAV_TEXT_SIZE];
    ASSERT_TRUE(zav::platform::GetProcessPath(program, sizeof(program)));
    std::filesystem::path expected(program);
    // Only the last extension is replaced, and a name without one gets ".cfg" added:
    // "/build/tests" becomes "/build/tests.cfg".
    expected.replace_extension(".cfg");

    ASSERT_EQ(Init(nullptr), S_OK);
    EXPECT_EQ(std::string(g_szConfigPath), expected.string());
}

TEST_F(InitTest, EmptyPathReadsDefaultsAndWritesNowhere) {
    std::filesystem::path before = std::filesystem::current_path();
    // The current folder is now an empty one, so a file created under a relative name would turn
    // up there.
    std::filesystem::current_path(folder_.Path());
    ASSERT_EQ(Init(""), S_OK);
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyAsyncDepth, 4), 4);
    WriteSetting(kSettingsSection, kKeyTargetUsage, 2);
    // The 2 just written is not found again: the read falls back to the default of 4.
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyTargetUsage, 4), 4);
    // Put back before the check, so that later tests don't run inside the temporary folder.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
}

TEST(DeriveSettingsPath, ReplacesOrAppendsTheExtensionAndNeverNamesTheModule) {
    struct Case {
        std::string module;
        std::string expected;  // empty: refused
    };
    // 3 + 245 + 1 gives 249 characters. Adding "abcdef.cfg" makes 259, which fits with its
    // terminator, and "abcdefg.cfg" makes 260, which is refused.
    const std::string longFolder = "C:\\" + std::string(245, 'd') + "\\";
    // A module already ending in ".cfg", in any letter case, is refused, because the derived name
    // would be the module itself. Dots in folder names don't count as an extension.
    const Case cases[] = {
        {"C:\\Plugins\\Zav.dll", "C:\\Plugins\\Zav.cfg"},
        {"/opt/zav/libzav.so", "/opt/zav/libzav.cfg"},
        {"C:\\Plugins\\zav.module.dll", "C:\\Plugins\\zav.module.cfg"},
        {"C:\\Plug.ins\\Zav", "C:\\Plug.ins\\Zav.cfg"},
        {"/opt/zav.d/zav", "/opt/zav.d/zav.cfg"},
        {"Zav", "Zav.cfg"},
        {"C:\\Plugins\\Zav.cfg", ""},
        {"C:\\Plugins\\Zav.CFG", ""},
        // 249 characters of folder: "Zav.dll" fits as "Zav.cfg", and a name
        // without extension fits up to 259 characters with ".cfg" added.
        {longFolder + "Zav.dll", longFolder + "Zav.cfg"},
        {longFolder + "abcdefg", ""},
        {longFolder + "abcdef", longFolder + "abcdef.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        char out[ZAV_TEXT_SIZE];
        // The fill contains no terminator, so the empty text expected after a refusal has to be
        // written by the call.
        std::memset(out, 'x', sizeof(out));
        bool derived = DeriveSettingsPath(c.module.c_str(), out, sizeof(out));
        EXPECT_EQ(derived, !c.expected.empty());
        EXPECT_EQ(std::string(out), c.expected);
    }
}

}  // namespace
