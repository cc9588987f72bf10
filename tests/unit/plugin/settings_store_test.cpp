// The settings store against real files: names without regard to case,
// values read as the Windows profile reader reads them, other lines kept,
// the file created on first write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cctype>
#include <string>

#include "plugin/module_state.h"
#include "plugin/settings.h"
#include "temp_folder.h"
#include "zav/zav.h"

namespace {

// No file content in the tests below holds 77, so reading 77 back shows that the default was
// returned and not a parsed value.
constexpr int32_t kDefault = 77;

// Each test runs on its own fixture object, so it gets a new folder and a settings path nothing
// has written to yet.
class SettingsStore : public ::testing::Test {
protected:
    // Init is given the path of a file that does not exist and must still answer S_OK. That answer
    // also needs the previous test's Uninit, because Init answers S_FALSE while an encoder from an
    // earlier Init exists.
    void SetUp() override {
        path_ = folder_.File("zav.cfg");
        ASSERT_EQ(Init(path_.c_str()), S_OK);
    }
    void TearDown() override { Uninit(); }

    TempFolder folder_;
    std::string path_;
};

// Takes both strings by value because it lowers its own copies. The search resumes one character
// after each hit, so overlapping matches count too: "aa" is found twice in "aaa".
size_t CountIgnoringCase(std::string text, std::string word) {
    auto lower = [](std::string s) {
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which a plain char above 0x7F can be.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    text = lower(text);
    word = lower(word);
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(SettingsStore, ReadsValuesAsTheProfileReaderDoes) {
    struct Case {
        const char* content;
        int32_t expected;
    };
    // The less obvious rows: 4294967295 is 2^32 - 1 and comes back as -1 in 32 bits; text without
    // leading digits reads as 0, while an empty value gives the default; of two equal keys the
    // first wins; a key ahead of any section header belongs to no section.
    const Case cases[] = {
        {"[AVC]\r\nD3DMode=1\r\n", 1},
        {"[avc]\r\nd3dmode=2\r\n", 2},
        {"[AVC]\nD3DMODE=3\n", 3},
        {"[AVC]\r\nD3DMode=   5\r\n", 5},
        {"[AVC]\r\n  D3DMode = 6 \r\n", 6},
        {"[AVC]\r\nD3DMode=-5\r\n", -5},
        {"[AVC]\r\nD3DMode=+6\r\n", 6},
        {"[AVC]\r\nD3DMode=12abc\r\n", 12},
        {"[AVC]\r\nD3DMode=7 8\r\n", 7},
        {"[AVC]\r\nD3DMode=abc\r\n", 0},
        {"[AVC]\r\nD3DMode=0x10\r\n", 16},
        {"[AVC]\r\nD3DMode=4294967295\r\n", -1},
        {"[AVC]\r\nD3DMode=\r\n", kDefault},
        {"[AVC]\r\nD3DMode=1\r\nD3DMode=2\r\n", 1},
        {"[AVC]\r\nD3DMode=2", 2},
        {"[AVC]\r\nTargetUsage=1\r\n", kDefault},
        {"[Other]\r\nD3DMode=1\r\n", kDefault},
        {"D3DMode=1\r\n[AVC]\r\n", kDefault},
        {"[Other]\r\nD3DMode=1\r\n[AVC]\r\nD3DMode=4\r\n[Last]\r\nD3DMode=9\r\n", 4},
        {"", kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Init ran once in SetUp and the file is replaced for each case, so this passes only if
        // ReadSetting looks at the current file at every call.
        WriteTextFile(path_, c.content);
        EXPECT_EQ(ReadSetting(kSettingsSection, kKeyD3DMode, kDefault), c.expected);
    }
}

TEST_F(SettingsStore, MissingFileGivesTheDefault) {
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyTargetBitrate, 5000), 5000);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "reading creates nothing";
}

// The second write has to find the file and section made by the first. The text is checked as well
// as the values read back, so key, equals sign and number must stand together without spaces.
TEST_F(SettingsStore, FirstWriteCreatesTheFile) {
    WriteSetting(kSettingsSection, kKeyD3DMode, 2);
    WriteSetting(kSettingsSection, kKeyTargetBitrate, -3);
    ASSERT_TRUE(std::filesystem::exists(path_));
    std::string content = ReadTextFile(path_);
    EXPECT_NE(content.find("[AVC]"), std::string::npos) << content;
    EXPECT_NE(content.find("D3DMode=2"), std::string::npos) << content;
    EXPECT_NE(content.find("TargetBitrate=-3"), std::string::npos) << content;
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyD3DMode, kDefault), 2);
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyTargetBitrate, kDefault), -3);
}

TEST_F(SettingsStore, WritesReplaceTheKeyAndKeepEveryOtherLine) {
    // The section and key are spelled in lower case here and written below as AVC and D3DMode, so
    // a write that compared case would add a second section or key. TargetUsage is in no section
    // yet and must be added to the existing one.
    WriteTextFile(path_,
                  "[Other]\r\nD3DMode=9\r\nName=x\r\n[avc]\r\nAsyncDepth=1\r\nd3dmode=0\r\n[Last]\r\nY=2\r\n");
    WriteSetting(kSettingsSection, kKeyD3DMode, 2);
    WriteSetting(kSettingsSection, kKeyTargetUsage, 3);

    std::string content = ReadTextFile(path_);
    SCOPED_TRACE(content);
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyD3DMode, kDefault), 2);
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyTargetUsage, kDefault), 3);
    EXPECT_EQ(ReadSetting(kSettingsSection, kKeyAsyncDepth, kDefault), 1);
    EXPECT_EQ(ReadSetting("Other", kKeyD3DMode, kDefault), 9);
    // "Name=x" reads as 0 and not as 77: the key is there but its value has no digits.
    EXPECT_EQ(ReadSetting("Other", "Name", kDefault), 0);
    EXPECT_EQ(ReadSetting("Last", "Y", kDefault), 2);
    EXPECT_EQ(CountIgnoringCase(content, "[avc]"), 1u);
    // Both spellings count as one key here. A third hit would mean that the write added a line to
    // the section where it should have replaced d3dmode=0.
    EXPECT_EQ(CountIgnoringCase(content, "d3dmode="), 2u) << "one in [Other], one in [AVC]";
}

// A write that cannot be made answers false with the system's reason; one
// that works answers true. Without a settings file nothing is written and
// there is no system reason to give.
TEST_F(SettingsStore, AWriteThatCannotBeMadeSaysWhy) {
    struct Case {
        std::string path;
        bool written;
        // The value expected in the caller's variable after the write. 12345 is what the test puts
        // there beforehand, so finding it again means that WriteSetting did not store anything.
        uint32_t error;
    };
#ifdef _WIN32
    constexpr uint32_t kNoFolder = 3;        // ERROR_PATH_NOT_FOUND
    constexpr uint32_t kIsAFolder = 5;       // ERROR_ACCESS_DENIED
#else
    constexpr uint32_t kNoFolder = ENOENT;
    constexpr uint32_t kIsAFolder = EISDIR;
#endif
    // In order: a file that can be made, a file in a folder that does not exist, a path that is
    // itself a folder, and no path at all. The last one fails with 0, because no system call was
    // there to fail.
    const Case cases[] = {
        {folder_.File("zav.cfg"), true, 12345},
        {folder_.File("missing-folder/zav.cfg"), false, kNoFolder},
        {folder_.Path().string(), false, kIsAFolder},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // SetUp has already called Init, so this repeated call answers S_FALSE, yet it still
        // switches the store to the new path.
        ASSERT_EQ(Init(c.path.c_str()), S_FALSE);
        uint32_t error = 12345;
        EXPECT_EQ(WriteSetting(kSettingsSection, kKeyD3DMode, 1, &error), c.written);
        EXPECT_EQ(error, c.error) << "an untouched 12345 when written";
        // A refused write must leave nothing to be read, so the default comes back for the three
        // paths that fail.
        EXPECT_EQ(ReadSetting(kSettingsSection, kKeyD3DMode, kDefault), c.written ? 1 : kDefault);
    }
    // The failed write must not have made the missing parent folder on its way.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("missing-folder")));
}

// Configure's dialog edits the file Init set, or before any Init the one
// Init(NULL) would set; Init("") chooses none.
TEST(DialogSettingsPath, IsInitsPathOrBeforeInitTheDefault) {
    TempFolder folder;
    char defaultPath[zav::platform::kPathBufferSize];
    ASSERT_TRUE(GetDefaultSettingsPath(defaultPath, sizeof(defaultPath)));
    ASSERT_NE(std::string(defaultPath), "");
    // These globals outlive a test, so they are put back to the state of a process in which Init
    // has not run. Otherwise a path left by an earlier test would be returned in place of the
    // default.
    g_bConfigPathSet = false;
    g_szConfigPath[0] = '\0';
    char path[zav::platform::kPathBufferSize];
    GetDialogSettingsPath(path, sizeof(path));
    EXPECT_STREQ(path, defaultPath);
    EXPECT_STREQ(g_szConfigPath, "") << "asking changes nothing for the other readers";

    const std::string given = folder.File("given.cfg");
    ASSERT_EQ(Init(given.c_str()), S_OK);
    GetDialogSettingsPath(path, sizeof(path));
    EXPECT_EQ(std::string(path), given);
    // An empty path counts as a choice: the dialog path becomes empty and does not fall back to
    // the default, while NULL below brings the default back. Both answer S_FALSE because the
    // encoder already exists.
    ASSERT_EQ(Init(""), S_FALSE);
    GetDialogSettingsPath(path, sizeof(path));
    EXPECT_STREQ(path, "");
    ASSERT_EQ(Init(nullptr), S_FALSE);
    GetDialogSettingsPath(path, sizeof(path));
    EXPECT_STREQ(path, defaultPath);
    Uninit();
}

}  // namespace
