// The settings dialog of the linked core, opened in child processes that
// Wine reports chosen Windows versions to, and driven by window messages.
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_child.h"
#include "dialog_expectations.h"
#include "dialog_template.h"

namespace {

using Entries = std::vector<std::pair<std::string, int>>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// Text and item data of the list when all modes are offered. Here the item data equals both the
// entry's index and the D3DMode value the tests expect to be saved.
const Entries kAllModes = {{"disabled", 0}, {"Direct3D9", 1}, {"Direct3D11", 2}};

// Gives each test a settings file of its own, absent at the start. Run opens the dialog in a child
// process on that file, plays the steps and returns the report; Saved then reads back what the
// child left on disk.
class ConfigurationDialog : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have slashes in both names, as in "Dialog/StoredValues". Left in,
        // they would be read as directories. The case name at the end keeps the files of two cases
        // apart.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name() + ".cfg";
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        m_settingsPath = ArtifactPath(name);
        // A file left by an earlier run would supply stored values where a test expects the
        // defaults.
        DeleteFileA(m_settingsPath.c_str());
    }

    DialogReport Run(const std::vector<std::string>& steps, const std::string& version = "win10") {
        return RunDialogInChild(version, DialogHost::kCore, m_settingsPath, steps);
    }

    Settings Saved() const { return SectionEntries(ReadFileBytes(m_settingsPath), "AVC"); }

    std::string m_settingsPath;
};

TEST_F(ConfigurationDialog, TemplateHasTheFixedLayout) {
    // The core is linked into this program, so the template is looked up in the running executable
    // itself.
    ExpectConfigurationLayout(ReadDialogLayout(GetModuleHandleA(nullptr), 1000));
}

TEST_F(ConfigurationDialog, OpensWithDefaultsAndOkWritesAllThreeInOrder) {
    const DialogReport report = Run({"ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.osVersion, "10.0");
    EXPECT_EQ(report.entries, kAllModes);
    EXPECT_EQ(report.nSelected, 2);
    EXPECT_EQ(report.nUsageMin, 1);
    EXPECT_EQ(report.nUsageMax, 7);
    // The usage slider runs against the stored value: position = 8 - TargetUsage. The default 4 is
    // the middle and looks the same both ways, so only other values show the reversal.
    EXPECT_EQ(report.nUsagePos, 4);
    EXPECT_EQ(report.nBitrateMin, 1);
    EXPECT_EQ(report.nBitrateMax, 50);
    EXPECT_EQ(report.nBitratePos, 5);
    ASSERT_FALSE(report.labels.empty());
    EXPECT_EQ(report.labels.front(), "Target bitrate : 5 Mbps");
    EXPECT_TRUE(report.bClosed);
    // Compared unsorted, so the order of the keys counts as well. The slider's 5 Mbps is saved as
    // 5000.
    EXPECT_EQ(Saved(), (Settings{{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "5000"}}));
}

struct StoredCase {
    const char* name;
    const char* storedLine;
    int nSelected, nUsagePos, nBitratePos;
    Settings saved;
};

// GoogleTest finds this by argument type and prints the case's name; without it the parameter
// appears as raw bytes.
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredValues : public ConfigurationDialog, public testing::WithParamInterface<StoredCase> {};

// Values a control cannot show sit at the nearer end, and OK saves what is
// shown. The hand-written AsyncDepth line must survive the writes.
TEST_P(StoredValues, AreShownOnTheControlsAndOkSavesWhatIsShown) {
    const StoredCase& c = GetParam();
    WriteFileBytes(m_settingsPath, std::string("[AVC]\r\nAsyncDepth=1\r\n") + c.storedLine + "\r\n");
    const DialogReport report = Run({"ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.nSelected, c.nSelected);
    EXPECT_EQ(report.nUsagePos, c.nUsagePos);
    EXPECT_EQ(report.nBitratePos, c.nBitratePos);
    ASSERT_FALSE(report.labels.empty());
    EXPECT_EQ(report.labels.front(), "Target bitrate : " + std::to_string(c.nBitratePos) + " Mbps");
    Settings saved = Saved();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.front(), (std::pair<std::string, std::string>{"AsyncDepth", "1"}));
    saved.erase(saved.begin());
    // The key that was already in the file keeps its place and the missing ones are added, so the
    // order differs by case; both sides are sorted to compare contents only.
    std::sort(saved.begin(), saved.end());
    Settings expected = c.saved;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved, expected);
}

// TargetUsage is limited to 1..7 and mirrored: 9 becomes 7 and shows at position 1, 0 becomes 1
// and shows at 7. The most negative int matters because 8 minus it does not fit an int. Bitrates
// are divided by 1000 without rounding up and limited to 1..50: 5999 shows 5 and saves 5000, while
// 500 gives 0, shows 1 and saves 1000. An unknown mode does not go to the nearer end: 7 selects
// entry 0, "disabled".
INSTANTIATE_TEST_SUITE_P(
    Dialog, StoredValues,
    testing::Values(
        StoredCase{"UsageBestQuality", "TargetUsage=1", 2, 7, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "1"}, {"TargetBitrate", "5000"}}},
        StoredCase{"UsageBestSpeed", "TargetUsage=7", 2, 1, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "7"}, {"TargetBitrate", "5000"}}},
        StoredCase{"UsageBelowRange", "TargetUsage=0", 2, 7, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "1"}, {"TargetBitrate", "5000"}}},
        StoredCase{"UsageAboveRange", "TargetUsage=9", 2, 1, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "7"}, {"TargetBitrate", "5000"}}},
        StoredCase{"UsageMostNegative", "TargetUsage=-2147483648", 2, 7, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "1"}, {"TargetBitrate", "5000"}}},
        StoredCase{"BitrateTruncated", "TargetBitrate=5999", 2, 4, 5,
                   {{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "5000"}}},
        StoredCase{"BitrateBelowRange", "TargetBitrate=500", 2, 4, 1,
                   {{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "1000"}}},
        StoredCase{"BitrateAboveRange", "TargetBitrate=70000", 2, 4, 50,
                   {{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "50000"}}},
        StoredCase{"ModeDirect3D9", "D3DMode=1", 1, 4, 5,
                   {{"D3DMode", "1"}, {"TargetUsage", "4"}, {"TargetBitrate", "5000"}}},
        StoredCase{"ModeNotOffered", "D3DMode=7", 0, 4, 5,
                   {{"D3DMode", "0"}, {"TargetUsage", "4"}, {"TargetBitrate", "5000"}}}),
    [](const testing::TestParamInfo<StoredCase>& param) { return std::string(param.param.name); });

TEST_F(ConfigurationDialog, BitrateLabelFollowsOnlyTheBitrateSlider) {
    // Three steps before "ok" give four labels, the first being the one at open. Only the last
    // differs, so neither the mode nor the usage step touched the text. Usage position 2 is saved
    // as 8 - 2 = 6.
    const DialogReport report = Run({"select=0", "usage=2", "bitrate=12", "ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.labels, (std::vector<std::string>{"Target bitrate : 5 Mbps", "Target bitrate : 5 Mbps",
                                                       "Target bitrate : 5 Mbps", "Target bitrate : 12 Mbps"}));
    EXPECT_EQ(Saved(), (Settings{{"D3DMode", "0"}, {"TargetUsage", "6"}, {"TargetBitrate", "12000"}}));
}

// What the dialog must offer under a reported Windows version. The default and the fallback can
// differ: on win7 a missing setting selects Direct3D9, while a stored 2 selects "disabled".
struct VersionCase {
    const char* wineVersion;
    const char* reported;
    Entries entries;
    int nDefaultSelected;  // with no settings file
    int nSelectedForMode2;
    const char* savedForMode2;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.wineVersion; }

class ReportedVersion : public ConfigurationDialog, public testing::WithParamInterface<VersionCase> {};

TEST_P(ReportedVersion, DecidesTheOfferedModesAndTheDefault) {
    const VersionCase& c = GetParam();
    DialogReport report = Run({"cancel"}, c.wineVersion);
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.osVersion, c.reported);
    EXPECT_EQ(report.entries, c.entries);
    EXPECT_EQ(report.nSelected, c.nDefaultSelected);
    // The run was cancelled, so showing the defaults must not have written them.
    EXPECT_FALSE(FileExists(m_settingsPath));

    // A stored mode the system does not offer shows "disabled", and OK saves it so.
    WriteFileBytes(m_settingsPath, "[AVC]\r\nD3DMode=2\r\n");
    report = Run({"ok"}, c.wineVersion);
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.nSelected, c.nSelectedForMode2);
    const Settings saved = Saved();
    ASSERT_FALSE(saved.empty());
    // D3DMode is the only key in the file beforehand, so it stays first.
    EXPECT_EQ(saved.front(), (std::pair<std::string, std::string>{"D3DMode", c.savedForMode2}));
}

INSTANTIATE_TEST_SUITE_P(Dialog, ReportedVersion,
                         testing::Values(VersionCase{"winxp", "5.1", {{"disabled", 0}}, 0, 0, "0"},
                                         VersionCase{"win7", "6.1", {{"disabled", 0}, {"Direct3D9", 1}}, 1, 0, "0"},
                                         VersionCase{"win10", "10.0", kAllModes, 2, 2, "2"}),
                         [](const testing::TestParamInfo<VersionCase>& param) {
                             return std::string(param.param.wineVersion);
                         });

class LeavingWithoutOk : public ConfigurationDialog, public testing::WithParamInterface<const char*> {};

TEST_P(LeavingWithoutOk, LeavesTheFileByteForByte) {
    // Odd but legal content: the profile writer would normalise it if it ran.
    const std::string original =
        "; kept by hand\r\n[Other]\r\nD3DMode=1\r\n\r\n[avc]\r\nTargetUsage = 3\r\nD3DMode=1\nAsyncDepth=2";
    WriteFileBytes(m_settingsPath, original);
    // The first three steps move each control, so a write on leaving would change the file.
    DialogReport report = Run({"select=2", "usage=1", "bitrate=40", GetParam()});
    ASSERT_TRUE(report.bFound);
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(ReadFileBytes(m_settingsPath), original);

    // With no file at the start, leaving must not create one either.
    DeleteFileA(m_settingsPath.c_str());
    report = Run({"bitrate=40", GetParam()});
    ASSERT_TRUE(report.bFound);
    EXPECT_TRUE(report.bClosed);
    EXPECT_FALSE(FileExists(m_settingsPath));
}

INSTANTIATE_TEST_SUITE_P(Dialog, LeavingWithoutOk, testing::Values("cancel", "escape", "close"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

class RefusedWrite : public ConfigurationDialog, public testing::WithParamInterface<int> {};

// OK saves all three or none: when the file refuses the second or the third
// write, what was already written is put back, a key that was not there is
// removed again, and the box says why. The next OK saves all three.
TEST_P(RefusedWrite, LeavesTheSettingsAsTheyWere) {
    // D3DMode, the first write, is not there before: it must go again.
    WriteFileBytes(m_settingsPath, "[AVC]\r\nAsyncDepth=1\r\nTargetUsage=0x3\r\n");
    const Settings before = Saved();
    DialogReport report =
        Run({"select=0", "usage=2", "bitrate=12", "refuse-write=" + std::to_string(GetParam()), "ok", "box-ok",
             "cancel"});
    ASSERT_TRUE(report.bFound);
    ASSERT_TRUE(report.bWriteRefusalSet);
    EXPECT_TRUE(report.bBoxShown);
    EXPECT_NE(report.boxText.find(m_settingsPath), std::string::npos) << report.boxText;
    EXPECT_EQ(report.boxText.find("could not be put back"), std::string::npos) << report.boxText;
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(Saved(), before) << report.boxText;

    report = Run({"select=0", "usage=2", "bitrate=12", "refuse-write=" + std::to_string(GetParam() + 3), "ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_FALSE(report.bBoxShown) << report.boxText;
    EXPECT_EQ(Saved(), (Settings{{"AsyncDepth", "1"}, {"TargetUsage", "6"}, {"D3DMode", "0"}, {"TargetBitrate", "12000"}}));
}

INSTANTIATE_TEST_SUITE_P(Dialog, RefusedWrite, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int>& param) {
                             return "Write" + std::to_string(param.param);
                         });

TEST_F(ConfigurationDialog, ScreenshotOfTheOpenDialogIsNotBlank) {
    const std::string shot = ArtifactPath("configuration_dialog.bmp");
    // An old picture would satisfy the FileExists check below even if this run drew none.
    DeleteFileA(shot.c_str());
    const DialogReport report = Run({"shot=" + shot, "cancel"});
    ASSERT_TRUE(report.bFound);
    ASSERT_TRUE(FileExists(shot));
    // Face, frame, white list box, black text, slider channel and thumb.
    EXPECT_GE(report.nScreenshotColours, 4);
    EXPECT_GE(report.nScreenshotDarkPixels, 500);
}

}  // namespace
