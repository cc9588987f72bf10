// Inside the host's auxiliary process "Trivane.exe", in any letter case, the
// flags stay 13 even with Direct3D 9 configured and loaded.
#include <gtest/gtest.h>

#include "child_process.h"
#include "test_folder.h"
#include "zav_module.h"

namespace {

TEST(AuxiliaryProcess, FlagsByTheNameOfTheRunningExe) {
    zav_test::TestFolder folder;
    const std::string settings = folder.File("Zav.cfg");
    zav_test::WriteSettingFile(settings, "D3DMode", "1");
    const std::pair<const char*, unsigned> cases[] = {
        {"Trivane.exe", 13}, {"TRIVANE.EXE", 13}, {"trivane.exe", 13}, {"tRiVaNe.ExE", 13},
        // Near misses are ordinary hosts.
        {"Trivane2.exe", 5}, {"xTrivane.exe", 5}, {"Host.exe", 5},
    };
    int run = 0;
    for (const auto& [name, flags] : cases) {
        SCOPED_TRACE(name);
        // Each name in a folder of its own: the file system here tells case apart.
        const std::string sub = folder.File("run-" + std::to_string(run++));
        CreateDirectoryA(sub.c_str(), nullptr);
        const std::string exe = sub + "\\" + name;
        ASSERT_TRUE(CopyFileA(zav_test::WinePath(ZAV_PROBE_PATH).c_str(), exe.c_str(), FALSE));
        const auto child = zav_test::RunChild(exe, "\"" + zav_test::BuiltModulePath() + "\" \"" + settings + "\"");
        ASSERT_TRUE(child.started);
        EXPECT_NE(child.output.find(" flags=" + std::to_string(flags) + "\n"), std::string::npos) << child.output;
    }
}

}  // namespace
