// The Direct3D checks and the default D3D mode under each Windows version
// Wine can be told to report. The version is set per exe name for the next
// process started, so the probe runs as a child.
#include <gtest/gtest.h>

#include "child_process.h"
#include "test_folder.h"
#include "zav_module.h"

namespace {

constexpr const char* kVersionKey = "Software\\Wine\\AppDefaults\\zav_probe.exe";

struct VersionCase {
    const char* wineVersion;
    const char* expected;
};

void PrintTo(const VersionCase& tested, std::ostream* out) { *out << tested.wineVersion; }

class ReportedVersion : public ::testing::TestWithParam<VersionCase> {
protected:
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, kVersionKey); }

    static void SetReportedVersion(const char* version) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kVersionKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       static_cast<DWORD>(strlen(version) + 1));
        RegCloseKey(key);
    }
};

// No settings file: GetEncoderCaps takes the D3D mode from the version, and
// with d3d9.dll loaded its flags are 5 exactly for the Direct3D 9 default.
TEST_P(ReportedVersion, ChecksAndDefaultModeFollowTheVersion) {
    SetReportedVersion(GetParam().wineVersion);
    zav_test::TestFolder folder;
    const auto child = zav_test::RunChild(zav_test::WinePath(ZAV_PROBE_PATH),
                                          "\"" + zav_test::BuiltModulePath() + "\" \"" + folder.File("none.cfg") + "\"");
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_EQ(child.output, std::string(GetParam().expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Wine, ReportedVersion,
    ::testing::Values(VersionCase{"winxp", "platform=2 version=5.1 d3d9=0 d3d11=0 default=0 flags=13"},
                      VersionCase{"vista", "platform=2 version=6.0 d3d9=1 d3d11=0 default=1 flags=5"},
                      VersionCase{"win7", "platform=2 version=6.1 d3d9=1 d3d11=0 default=1 flags=5"},
                      VersionCase{"win8", "platform=2 version=6.2 d3d9=1 d3d11=1 default=2 flags=13"},
                      VersionCase{"win10", "platform=2 version=10.0 d3d9=1 d3d11=1 default=2 flags=13"}),
    [](const ::testing::TestParamInfo<VersionCase>& tested) { return std::string(tested.param.wineVersion); });

}  // namespace
