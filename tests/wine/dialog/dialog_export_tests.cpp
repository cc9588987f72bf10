// The settings dialog as a host reaches it: through Configure of Zav.dll.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_child.h"
#include "dialog_expectations.h"
#include "dialog_template.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ConfigureExport : public testing::Test {
protected:
    void SetUp() override {
        m_settingsPath = ArtifactPath(std::string("export_") +
                                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg");
        DeleteFileA(m_settingsPath.c_str());
    }

    std::string m_settingsPath;
};

TEST_F(ConfigureExport, ModuleCarriesTheTemplate) {
    std::string path = "Z:" ZAV_DLL_PATH;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    HMODULE hZav = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hZav, nullptr);
    ExpectConfigurationLayout(ReadDialogLayout(hZav, 1000));
    FreeLibrary(hZav);
}

TEST_F(ConfigureExport, OkSavesTheSettingsOfTheFileGivenToInit) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExport, m_settingsPath, {"bitrate=12", "ok"});
    ASSERT_TRUE(report.bFound);
    EXPECT_EQ(report.labels.back(), "Target bitrate : 12 Mbps");
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_EQ(SectionEntries(ReadFileBytes(m_settingsPath), "AVC"),
              (Settings{{"D3DMode", "2"}, {"TargetUsage", "4"}, {"TargetBitrate", "12000"}}));
}

TEST_F(ConfigureExport, CancelStillAnswersOk) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExport, m_settingsPath, {"usage=1", "cancel"});
    ASSERT_TRUE(report.bFound);
    EXPECT_TRUE(report.bClosed);
    EXPECT_EQ(report.result, "0x00000000");
    EXPECT_FALSE(FileExists(m_settingsPath));
}

TEST_F(ConfigureExport, OtherIndexIsRejectedWithoutShowingAnything) {
    const DialogReport report = RunDialogInChild("win10", DialogHost::kExportOtherIndex, m_settingsPath, {"ok"});
    EXPECT_FALSE(report.bFound);
    EXPECT_EQ(report.result, "0x80070057");
    EXPECT_FALSE(FileExists(m_settingsPath));
}

}  // namespace
