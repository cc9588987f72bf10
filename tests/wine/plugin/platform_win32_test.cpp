// The Windows platform layer against the real system functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "test_folder.h"

namespace platform = zav::platform;

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PlatformVersion, MatchesWhatTheSystemReportsOtherwise) {
    platform::OsVersion version = {};
    ASSERT_TRUE(platform::GetOsVersion(&version));
    const DWORD packed = GetVersion();
    EXPECT_EQ(version.dwPlatformId, platform::kPlatformWin32Nt);
    EXPECT_EQ(version.dwMajorVersion, static_cast<uint32_t>(LOBYTE(LOWORD(packed))));
    EXPECT_EQ(version.dwMinorVersion, static_cast<uint32_t>(HIBYTE(LOWORD(packed))));
    EXPECT_FALSE(platform::GetOsVersion(nullptr));
}

TEST(PlatformModulePath, FullPathOrNothing) {
    char path[MAX_PATH];
    ASSERT_TRUE(platform::GetProcessPath(path, sizeof(path)));
    const std::string text = path;
    EXPECT_EQ(text.substr(text.size() - 4), ".exe");
    EXPECT_NE(text.find(':'), std::string::npos);

    char module[MAX_PATH];
    ASSERT_TRUE(platform::GetModulePath(GetModuleHandleA(nullptr), module, sizeof(module)));
    EXPECT_STREQ(module, path);

    // A buffer too small for the whole path gets nothing rather than a cut
    // path that names some other file.
    for (size_t size : {text.size(), text.size() - 5, size_t{1}}) {
        char small[MAX_PATH];
        std::memset(small, 'x', sizeof(small));
        EXPECT_FALSE(platform::GetModulePath(nullptr, small, size)) << size;
        EXPECT_EQ(small[0], '\0') << size;
        EXPECT_EQ(small[size], 'x') << "wrote past the buffer at " << size;
    }
    char exact[MAX_PATH];
    EXPECT_TRUE(platform::GetModulePath(nullptr, exact, text.size() + 1));
    EXPECT_FALSE(platform::GetModulePath(nullptr, exact, 0));
}

TEST(PlatformLoadedModule, LooksUpWithoutLoading) {
    EXPECT_TRUE(platform::IsModuleLoaded("kernel32.dll"));
    EXPECT_TRUE(platform::IsModuleLoaded("KERNEL32.DLL"));
    EXPECT_FALSE(platform::IsModuleLoaded(""));
    EXPECT_FALSE(platform::IsModuleLoaded(nullptr));
    if (GetModuleHandleA("d3d9.dll") == nullptr) {
        EXPECT_FALSE(platform::IsModuleLoaded("d3d9.dll"));
        EXPECT_EQ(GetModuleHandleA("d3d9.dll"), nullptr) << "the check itself loaded it";
    }
    HMODULE d3d9 = LoadLibraryA("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    EXPECT_TRUE(platform::IsModuleLoaded("d3d9.dll"));
    EXPECT_TRUE(platform::IsModuleLoaded("D3D9.dll"));
    FreeLibrary(d3d9);
}

class PlatformProfile : public ::testing::Test {
protected:
    zav_test::TestFolder folder;
    std::string file = folder.File("settings.cfg");
};

TEST_F(PlatformProfile, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 42, file.c_str()), 42);
    platform::WriteProfileString("Other", "D3DMode", "1", file.c_str());
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", -7, file.c_str()), -7);
    platform::WriteProfileString("AVC", "TargetUsage", "1", file.c_str());
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 3, file.c_str()), 3);
}

TEST_F(PlatformProfile, WrittenValuesReadBackWithoutRegardToCase) {
    const std::pair<const char*, int32_t> values[] = {{"0", 0}, {"2", 2}, {"50000", 50000}, {"-5", -5}};
    for (const auto& [text, number] : values) {
        platform::WriteProfileString("AVC", "TargetBitrate", text, file.c_str());
        EXPECT_EQ(platform::ReadProfileInt("avc", "targetbitrate", 1, file.c_str()), number) << text;
    }
}

TEST_F(PlatformProfile, WritingCreatesTheFileAndKeepsOtherLines) {
    {
        std::ofstream out(file);
        out << "; kept\r\n[AVC]\r\nAsyncDepth=1\r\n[Other]\r\nx=y\r\n";
    }
    platform::WriteProfileString("AVC", "D3DMode", "2", file.c_str());
    const std::string text = ReadWhole(file);
    EXPECT_NE(text.find("; kept"), std::string::npos) << text;
    EXPECT_NE(text.find("AsyncDepth=1"), std::string::npos) << text;
    EXPECT_NE(text.find("x=y"), std::string::npos) << text;
    EXPECT_NE(text.find("D3DMode=2"), std::string::npos) << text;
    EXPECT_EQ(platform::ReadProfileInt("AVC", "AsyncDepth", 4, file.c_str()), 1);

    const std::string fresh = folder.File("fresh.cfg");
    platform::WriteProfileString("AVC", "D3DMode", "1", fresh.c_str());
    EXPECT_EQ(ReadWhole(fresh).find("[AVC]"), 0u) << ReadWhole(fresh);
}

// Without a settings path the system would fall back to a file in the
// Windows folder; nothing is read from or written there.
TEST_F(PlatformProfile, EmptyPathReadsDefaultsAndWritesNothing) {
    platform::WriteProfileString("AVC", "D3DMode", "1", "");
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 9, ""), 9);
    EXPECT_EQ(platform::ReadProfileInt("AVC", "D3DMode", 9, nullptr), 9);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_EQ(GetPrivateProfileIntA("AVC", "D3DMode", 9, (std::string(windows) + "\\win.ini").c_str()), 9u);
}

}  // namespace
